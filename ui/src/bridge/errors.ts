import { ABSENT_VALUE, lookup, lookupOr, type Translate } from "../i18n";
import { keyFor, isNamespacedKey } from "../i18n/keys";

/** Every failure a screen shows, in one form. */
export interface ErrorRecord {
  code: string;
  message: string;
  params: Record<string, string>;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

function textParams(value: unknown): Record<string, string> {
  if (!isObject(value) || Array.isArray(value)) return {};
  const params: Record<string, string> = {};
  for (const [name, item] of Object.entries(value)) {
    if (typeof item === "string") params[name] = item;
    else if (typeof item === "number" || typeof item === "boolean" || typeof item === "bigint") params[name] = String(item);
  }
  return params;
}

function messageOf(value: unknown): string {
  if (value instanceof Error) return value.message || value.name;
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean" || typeof value === "bigint") return String(value);
  if (isObject(value)) {
    if (typeof value.message === "string") return value.message;
    try {
      const json = JSON.stringify(value);
      if (typeof json === "string") return json;
    } catch {
      // Not writable as JSON (a cycle or a big integer inside): fall through.
    }
    return Object.prototype.toString.call(value);
  }
  return "";
}

/** Turns whatever a call rejected with into an error record. */
export function normalizeError(value: unknown): ErrorRecord {
  if (isObject(value) && typeof value.code === "string" && typeof value.message === "string") {
    return { code: value.code, message: value.message, params: textParams(value.params) };
  }
  return { code: "other", message: messageOf(value), params: {} };
}

/** The text shown for a failure, in the current language. */
export function formatErrorText(t: Translate, value: unknown): string {
  const record = normalizeError(value);
  const generic = lookup(t, "errors.generic", { message: record.message });
  if (record.code === "other" && record.message !== "") return generic;

  const values: Record<string, string> = { ...record.params, message: record.message };
  // A program that never exited has no exit code; show a dash, not the placeholder.
  if (record.code === "command_failed" && values.code === undefined) values.code = ABSENT_VALUE;

  const text = lookupOr(t, keyFor.error(record.code), values, generic);
  const reason = record.params.reason;
  if (reason !== undefined && isNamespacedKey(reason)) return lookupOr(t, reason, values, text);
  return text;
}
