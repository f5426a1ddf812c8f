/**
 * A password in an address's user information ("https://user:password@host/..."): drawn masked on
 * screen, kept whole in what the page copies and sends. Where the user edits a text that is drawn
 * masked, the mask stands for the user information it hides and is given it back on every change.
 */

/** What is drawn in place of the user information of an address with a password. */
export const MASKED_USER_INFO = "[REDACTED]";

const SCHEME_SEPARATOR = "://";
const SCHEME_CHAR = /[A-Za-z0-9+.-]/;
// Where an address's authority ends: its path, query or fragment, or a character that cannot stand
// in an address written in a text.
const AUTHORITY_END = /[/?#\\\s"'<>`]/;
const PATH_END = /[?#\s"'<>`]/;

interface AddressAt {
  /** Where the user information begins and ends in the text. */
  userInfoStart: number;
  userInfoEnd: number;
  userInfo: string;
  scheme: string;
  host: string;
  path: string;
}

function endOf(text: string, from: number, pattern: RegExp): number {
  const found = text.slice(from).search(pattern);
  return found < 0 ? text.length : from + found;
}

/** Every address in the text that has user information, in order. */
function addressesWithUserInfo(text: string): AddressAt[] {
  const found: AddressAt[] = [];
  for (let at = text.indexOf(SCHEME_SEPARATOR); at >= 0; at = text.indexOf(SCHEME_SEPARATOR, at + 1)) {
    let schemeStart = at;
    while (schemeStart > 0 && SCHEME_CHAR.test(text[schemeStart - 1]!)) schemeStart -= 1;
    if (schemeStart === at) continue;
    const start = at + SCHEME_SEPARATOR.length;
    const authorityEnd = endOf(text, start, AUTHORITY_END);
    const sign = text.lastIndexOf("@", authorityEnd - 1);
    if (sign < start) continue;
    const path = text.slice(authorityEnd, endOf(text, authorityEnd, PATH_END));
    found.push({
      userInfoStart: start,
      userInfoEnd: sign,
      userInfo: text.slice(start, sign),
      scheme: text.slice(schemeStart, at).toLowerCase(),
      host: text.slice(sign + 1, authorityEnd).toLowerCase(),
      path: path === "" ? "/" : path,
    });
  }
  return found;
}

function hasPassword(userInfo: string): boolean {
  const colon = userInfo.indexOf(":");
  return colon >= 0 && colon < userInfo.length - 1;
}

function replaceUserInfo(text: string, addresses: AddressAt[], replacement: (address: AddressAt) => string | null): string {
  let out = "";
  let copied = 0;
  for (const address of addresses) {
    const userInfo = replacement(address);
    if (userInfo === null) continue;
    out += text.slice(copied, address.userInfoStart) + userInfo;
    copied = address.userInfoEnd;
  }
  return out + text.slice(copied);
}

/** The text as it may be drawn: every address with a password shows the mask for its user information. */
export function maskUrlPasswords(text: string): string {
  if (!text.includes("@")) return text;
  return replaceUserInfo(text, addressesWithUserInfo(text), (address) => (hasPassword(address.userInfo) ? MASKED_USER_INFO : null));
}

/** The one user information of the addresses that `matches` accepts; null for none, or several that differ. */
function onlyUserInfo(addresses: AddressAt[], matches: (address: AddressAt) => boolean): string | null {
  let found: string | null = null;
  for (const address of addresses) {
    if (!matches(address)) continue;
    if (found !== null && found !== address.userInfo) return null;
    found = address.userInfo;
  }
  return found;
}

/**
 * The edited text of a text drawn masked, with each mask given back the user information it hid in
 * `whole`, the text before the edit: that of the address equal to it but for the user information,
 * else the one of its scheme, host and port. A mask that stood for nothing there stays as it is.
 */
export function restoreUrlPasswords(edited: string, whole: string): string {
  if (!edited.includes(MASKED_USER_INFO)) return edited;
  const known = addressesWithUserInfo(whole).filter((address) => hasPassword(address.userInfo));
  return replaceUserInfo(edited, addressesWithUserInfo(edited), (masked) => {
    if (masked.userInfo !== MASKED_USER_INFO) return null;
    const sameOrigin = (address: AddressAt) => address.scheme === masked.scheme && address.host === masked.host;
    return onlyUserInfo(known, (address) => sameOrigin(address) && address.path === masked.path) ?? onlyUserInfo(known, sameOrigin);
  });
}
