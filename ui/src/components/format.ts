const SIZE_UNITS = ["B", "KB", "MB", "GB", "TB"] as const;

function oneDecimal(value: number): string {
  return value.toFixed(1).replace(/\.0$/, "");
}

function twoDigits(value: number): string {
  return String(value).padStart(2, "0");
}

/** A byte count in steps of 1024: "512 B", "1.5 KB", "1 MB". */
export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return "0 B";
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const amount = unit === 0 ? String(Math.round(value)) : oneDecimal(value);
  return `${amount} ${SIZE_UNITS[unit]}`;
}

function formatHours(ms: number): string {
  const hours = Math.floor(ms / 3_600_000);
  const minutes = Math.floor((ms % 3_600_000) / 60_000);
  return `${hours} h ${twoDigits(minutes)} min`;
}

/** A duration in milliseconds: "999 ms", "1.5 s", "2 min 05 s", "1 h 05 min". */
export function formatDuration(ms: number): string {
  if (!Number.isFinite(ms) || ms < 0) return "0 ms";
  const whole = Math.round(ms);
  if (whole < 1000) return `${whole} ms`;
  if (ms < 60_000) return `${oneDecimal(ms / 1000)} s`;
  if (ms < 3_600_000) {
    const seconds = ms / 1000;
    let minutes = Math.floor(seconds / 60);
    let rest = Math.round(seconds - minutes * 60);
    if (rest === 60) {
      minutes += 1;
      rest = 0;
    }
    if (minutes === 60) return formatHours(3_600_000);
    return `${minutes} min ${twoDigits(rest)} s`;
  }
  return formatHours(ms);
}

/** A fraction as a whole percent, clamped to 0..100. */
export function formatPercent(fraction: number): string {
  if (!Number.isFinite(fraction)) return "0%";
  const clamped = Math.min(1, Math.max(0, fraction));
  return `${Math.round(clamped * 100)}%`;
}

/**
 * A secret shown safely: up to 8 characters all "*", longer ones their first 3, "****" and last 4;
 * trimmed of white space as the back end trims it (`String.prototype.trim` would also take U+FEFF
 * and leave U+0085). The back end's rule is held to the same table (maskedValueCases.json).
 */
export function maskSecret(secret: string | null | undefined): string {
  const chars = Array.from((secret ?? "").replace(/^\p{White_Space}+|\p{White_Space}+$/gu, ""));
  if (chars.length === 0) return "";
  if (chars.length <= 8) return "*".repeat(chars.length);
  return `${chars.slice(0, 3).join("")}****${chars.slice(-4).join("")}`;
}
