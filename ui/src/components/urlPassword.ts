/**
 * A password in an address's user information ("https://user:password@host/..."): drawn masked on
 * screen, kept whole in what the page holds, copies, sends and writes. Masking is for drawing
 * only: a masked text never becomes a value.
 */

/** What is drawn in place of the user information of an address with a password. */
export const MASKED_USER_INFO = "[REDACTED]";

/**
 * What a drawn text is: a field's value, read as the one address it holds when it begins with
 * one; or a longer text (config.toml, log lines, program output) that mentions addresses among
 * other words, where an address ends at white space and quotes.
 */
export type DrawnText = "value" | "text";

const SCHEME_SEPARATOR = "://";
const SCHEME_CHAR = /[A-Za-z0-9+.-]/;
const LEADING_ADDRESS = /^\s*[A-Za-z][A-Za-z0-9+.-]*:\/\//;
// The schemes for which the URL reader takes a backslash for a slash.
const SPECIAL_SCHEMES = new Set(["http", "https", "ws", "wss", "ftp", "file"]);
// In a text, an address opened by one of these ends at its partner; one opened otherwise ends at
// any of them.
const CLOSING_QUOTE: Record<string, string> = { '"': '"', "'": "'", "`": "`", "<": ">" };
const QUOTES = "\"'`<>";

/** Where a user information lies in a text: from `start` up to `end`, its "@" not included. */
export interface UserInfoAt {
  start: number;
  end: number;
}

/** Where the authority that begins at `from` ends, as the URL reader ends it: user information may hold any other character. */
function addressAuthorityEnd(text: string, scheme: string, from: number): number {
  const special = SPECIAL_SCHEMES.has(scheme.toLowerCase());
  for (let at = from; at < text.length; at += 1) {
    const char = text[at]!;
    if (char === "/" || char === "?" || char === "#" || (special && char === "\\")) return at;
  }
  return text.length;
}

/** Where the authority of an address inside a longer text ends: also at white space and quotes. */
function textAuthorityEnd(text: string, schemeStart: number, from: number): number {
  const closing = schemeStart > 0 ? CLOSING_QUOTE[text[schemeStart - 1]!] : undefined;
  for (let at = from; at < text.length; at += 1) {
    const char = text[at]!;
    if (char === "/" || char === "?" || char === "#" || char === "\\" || /\s/.test(char)) return at;
    if (closing !== undefined ? char === closing : QUOTES.includes(char)) return at;
  }
  return text.length;
}

/** The user information of an authority, split at its last "@", when it holds a password. */
function passwordUserInfo(text: string, start: number, authorityEnd: number): UserInfoAt | null {
  const sign = text.lastIndexOf("@", authorityEnd - 1);
  if (sign < start) return null;
  const colon = text.indexOf(":", start);
  return colon >= start && colon < sign - 1 ? { start, end: sign } : null;
}

/** The user information with a password of each address in the text, from `from` on, in order. */
function userInfosInText(text: string, from: number): UserInfoAt[] {
  const found: UserInfoAt[] = [];
  for (let at = text.indexOf(SCHEME_SEPARATOR, from); at >= 0; at = text.indexOf(SCHEME_SEPARATOR, at + 1)) {
    let schemeStart = at;
    while (schemeStart > from && SCHEME_CHAR.test(text[schemeStart - 1]!)) schemeStart -= 1;
    if (schemeStart === at) continue;
    const start = at + SCHEME_SEPARATOR.length;
    const userInfo = passwordUserInfo(text, start, textAuthorityEnd(text, schemeStart, start));
    if (userInfo !== null) found.push(userInfo);
  }
  return found;
}

/** The user information with a password of the address a value begins with, and of those after it. */
function userInfosInValue(value: string): UserInfoAt[] {
  const leading = LEADING_ADDRESS.exec(value);
  if (leading === null) return userInfosInText(value, 0);
  const start = leading[0].length;
  const scheme = leading[0].trim().slice(0, -SCHEME_SEPARATOR.length);
  const authorityEnd = addressAuthorityEnd(value, scheme, start);
  const first = passwordUserInfo(value, start, authorityEnd);
  const rest = userInfosInText(value, authorityEnd);
  return first === null ? rest : [first, ...rest];
}

/**
 * Where the user information with a password of each address in the text lies, in order: what
 * each mask stands for.
 */
export function maskedUserInfos(text: string, kind: DrawnText): UserInfoAt[] {
  if (!text.includes("@")) return [];
  return kind === "value" ? userInfosInValue(text) : userInfosInText(text, 0);
}

/** The text as it may be drawn: every address with a password shows the mask for its user information. */
export function maskUrlPasswords(text: string, kind: DrawnText): string {
  let out = "";
  let copied = 0;
  for (const userInfo of maskedUserInfos(text, kind)) {
    out += text.slice(copied, userInfo.start) + MASKED_USER_INFO;
    copied = userInfo.end;
  }
  return out + text.slice(copied);
}
