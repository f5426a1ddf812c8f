/**
 * A password in an address's user information ("https://user:password@host/...") and the value of a
 * query parameter that names a credential ("?api-key=..."): drawn masked on screen, kept whole in
 * what the page holds, copies, sends and writes. Masking is for drawing
 * only: a masked text never becomes a value.
 *
 * Where a login begins and ends is the back end's one rule (src/secrets/url_login.h), written here
 * again step for step; both are held to the same generated cases (urlLoginCases.json).
 * - Tabs (and, in a value, line breaks) are dropped wherever they stand, as the URL reader drops
 *   them, in the scheme too.
 * - A login begins after the scheme's ":" and the run of "/" and "\" the reader skips (any run for
 *   http, https, ws, wss, ftp and file; "//" for other schemes).
 * - The authority ends at "/", "?" or "#" ("\" too for those schemes), or where the text ends; a
 *   login ends at the first "@" after which a host, with or without a port, ends the address.
 * - In a text, an address also ends at white space, a quote or an angle bracket that follows a
 *   whole host (or nothing) after the login's start or after an "@".
 * - An address the reader refuses, whose authority is no host but holds ":" or "@", has its login
 *   run on to the last "@" before the end of its word.
 */

import { holdsCredential } from "./credentialName";

/** What is drawn in place of the user information of an address with a password. */
export const MASKED_USER_INFO = "[REDACTED]";

/**
 * What a drawn text is: a field's value, read whole as the URL reader reads it; or a longer text
 * (config.toml, log lines, program output) that mentions addresses among other words.
 */
export type DrawnText = "value" | "text";

/** Where a user information lies in a text: from `start` up to `end`, its "@" not included. */
export interface UserInfoAt {
  start: number;
  end: number;
}

const SPECIAL_SCHEMES = new Set(["ftp", "file", "http", "https", "ws", "wss"]);
const LONGEST_SPECIAL_SCHEME = 5;

const isLetter = (c: number) => (c >= 0x61 && c <= 0x7a) || (c >= 0x41 && c <= 0x5a);
const isDigit = (c: number) => c >= 0x30 && c <= 0x39;
const isHexDigit = (c: number) => isDigit(c) || (c >= 0x61 && c <= 0x66) || (c >= 0x41 && c <= 0x46);
const isSchemeChar = (c: number) => isLetter(c) || isDigit(c) || c === 0x2b || c === 0x2d || c === 0x2e;
const isIpv6Char = (c: number) => isHexDigit(c) || c === 0x3a || c === 0x2e;
const FORBIDDEN_IN_HOST = new Set([..."#/:<>?@[\\]^|"].map((c) => c.charCodeAt(0)));
const isForbiddenInHost = (c: number) => c <= 0x20 || c === 0x7f || FORBIDDEN_IN_HOST.has(c);
const WHITE_SPACE = new Set([0x85, 0xa0, 0x1680, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000]);
const isWhiteSpace = (c: number) =>
  (c >= 0x09 && c <= 0x0d) || c === 0x20 || (c >= 0x2000 && c <= 0x200a) || WHITE_SPACE.has(c);
const QUOTES_AND_ANGLES = new Set([..."\"'<>"].map((c) => c.charCodeAt(0)));
const TAB = 0x09;
const LINE_FEED = 0x0a;
const CARRIAGE_RETURN = 0x0d;
const isReadByReader = (c: number) => c !== TAB && c !== LINE_FEED && c !== CARRIAGE_RETURN;

/**
 * How a host that begins after a login's start or after an "@" ends: where the reader ends the
 * address's authority (or the text); at the end of a word, in a text; or at something no host may
 * hold, so that no host ends there.
 */
type HostEnd = "address" | "word" | "none";

interface HostRun {
  empty: boolean;
  special: HostEnd;
  other: HostEnd;
}

/** The text as the login rule reads it, as a value or among words. */
class AddressText {
  readonly size: number;

  constructor(
    readonly text: string,
    readonly kind: DrawnText,
  ) {
    this.size = text.length;
  }

  at(i: number): number {
    return this.text.charCodeAt(i);
  }

  /** What the URL reader drops: a tab, and in a value a line break (in a text a line ends there). */
  dropped(i: number): boolean {
    const c = this.at(i);
    return c === TAB || (this.kind === "value" && (c === LINE_FEED || c === CARRIAGE_RETURN));
  }

  /** In a text, what ends a word after a whole host: white space (a tab aside), a quote, an angle bracket. */
  endsWord(i: number): boolean {
    if (this.kind === "value") return false;
    const c = this.at(i);
    if (c === TAB) return false;
    return QUOTES_AND_ANGLES.has(c) || isWhiteSpace(c);
  }

  inHost(i: number): boolean {
    return !isForbiddenInHost(this.at(i)) && !this.endsWord(i);
  }

  /** How the host that begins at `from` ends, for either kind of scheme. */
  hostFrom(from: number): HostRun {
    const run: HostRun = { empty: true, special: "none", other: "none" };
    let i = from;
    while (i < this.size && this.dropped(i)) i += 1;
    if (i < this.size && this.at(i) === 0x5b /* [ */) {
      let close = i + 1;
      while (close < this.size && (isIpv6Char(this.at(close)) || this.dropped(close))) close += 1;
      if (close === this.size || this.at(close) !== 0x5d /* ] */) return run;
      run.empty = false;
      i = close + 1;
    } else {
      for (; i < this.size && (this.dropped(i) || this.inHost(i)); i += 1) {
        if (!this.dropped(i)) run.empty = false;
      }
    }
    if (!run.empty && i < this.size && this.at(i) === 0x3a /* : */) {
      for (i += 1; i < this.size && (isDigit(this.at(i)) || this.dropped(i)); ) i += 1;
    }
    if (i === this.size) {
      run.special = run.other = "address";
    } else {
      const c = this.at(i);
      if (c === 0x2f || c === 0x3f || c === 0x23 /* / ? # */) {
        run.special = run.other = "address";
      } else if (c === 0x5c /* \ */) {
        run.special = "address";
      } else if (this.endsWord(i)) {
        run.special = run.other = "word";
      }
    }
    return run;
  }

  /** Whether a host that runs so ends the address. */
  endsAddress(run: HostRun, special: boolean): boolean {
    const end = special ? run.special : run.other;
    if (end === "word") return true;
    return end === "address" && !run.empty;
  }
}

/** The first position at or after a point that passes a test, for points that never go back. */
class NextWhere {
  private found = 0;
  private scanned = 0;
  private searched = false;

  constructor(
    private readonly size: number,
    private readonly test: (i: number) => boolean,
  ) {}

  atOrAfter(from: number): number {
    if (this.searched && this.found >= from) return this.found;
    let i = Math.max(from, this.scanned);
    while (i < this.size && !this.test(i)) i += 1;
    this.found = i;
    this.scanned = Math.min(i + 1, this.size);
    this.searched = true;
    return i;
  }
}

/** The last "@" before a limit, for limits that never go back. */
class LastAtBefore {
  private scanned = 0;
  private last: number | null = null;

  constructor(private readonly text: AddressText) {}

  before(limit: number): number | null {
    for (; this.scanned < limit && this.scanned < this.text.size; this.scanned += 1) {
      if (this.text.at(this.scanned) === 0x40 /* @ */) this.last = this.scanned;
    }
    return this.last;
  }
}

/** The first "@" at or after a point after which a host ends the address, for points that never go back. */
class FirstLoginEnd {
  private found: number | null = null;
  private next = 0;

  constructor(
    private readonly text: AddressText,
    private readonly special: boolean,
  ) {}

  atOrAfter(from: number): number {
    if (this.found !== null && this.found >= from) return this.found;
    const size = this.text.size;
    let at = Math.max(from, this.next);
    for (; at < size; at += 1) {
      const sign = this.text.text.indexOf("@", at);
      at = sign < 0 ? size : sign;
      if (at === size) break;
      if (this.text.endsAddress(this.text.hostFrom(at + 1), this.special)) break;
    }
    this.next = Math.min(at + 1, size);
    this.found = at;
    return at;
  }
}

interface Address {
  scheme: number;
  colon: number;
  begin: number;
  special: boolean;
  beginsWord: boolean;
  word: number;
}

/** The scheme that ends at a ":", read as the back end reads it (see scheme_before there). */
function schemeBefore(text: AddressText, colon: number): Address {
  let first = colon;
  while (first > 0 && (isSchemeChar(text.at(first - 1)) || text.dropped(first - 1))) first -= 1;
  const address: Address = { scheme: 0, colon, begin: 0, special: false, beginsWord: false, word: 0 };
  let scheme: number | null = null;
  const tail: { c: number; starts: boolean }[] = [];
  let mayStart = true;
  let afterBlank = first === 0 || text.at(first - 1) <= 0x20;
  for (let i = first; i < colon; i += 1) {
    if (text.dropped(i)) {
      mayStart = afterBlank = true;
      continue;
    }
    const c = text.at(i);
    const starts = mayStart && isLetter(c);
    if (starts) {
      if (scheme === null) scheme = i;
      if (afterBlank && !address.beginsWord) {
        address.beginsWord = true;
        address.word = i;
      }
      mayStart = afterBlank = false;
    }
    if (scheme === null) continue;
    tail.push({ c, starts });
    if (tail.length > LONGEST_SPECIAL_SCHEME) tail.shift();
  }
  if (scheme === null) {
    // No scheme at all: "://" alone still opens an address, of some other scheme.
    address.scheme = address.word = colon;
    address.beginsWord = colon === 0 || text.at(colon - 1) <= 0x20;
    return address;
  }
  address.scheme = scheme;
  for (let from = 0; from < tail.length; from += 1) {
    if (!tail[from]!.starts) continue;
    const name = String.fromCharCode(...tail.slice(from).map(({ c }) => c)).toLowerCase();
    if (SPECIAL_SCHEMES.has(name)) address.special = true;
  }
  return address;
}

/** Where the login begins: past the run of "/" and "\" (special) or the "//" (other) after the ":". */
function loginBegin(text: AddressText, address: Address): number | null {
  let i = address.colon + 1;
  const skipDropped = () => {
    while (i < text.size && text.dropped(i)) i += 1;
  };
  if (address.special) {
    while (i < text.size && (text.dropped(i) || text.at(i) === 0x2f || text.at(i) === 0x5c)) i += 1;
    return i;
  }
  for (let slash = 0; slash < 2; slash += 1) {
    skipDropped();
    if (i === text.size || text.at(i) !== 0x2f) return null;
    i += 1;
  }
  skipDropped();
  return i;
}

function findAddresses(text: AddressText): Address[] {
  const found: Address[] = [];
  for (let colon = text.text.indexOf(":"); colon >= 0; colon = text.text.indexOf(":", colon + 1)) {
    const address = schemeBefore(text, colon);
    const begin = loginBegin(text, address);
    if (begin === null) continue;
    address.begin = begin;
    found.push(address);
  }
  return found;
}

interface AddressReading {
  authorityEnd: number;
  hostAlone: boolean;
  sign: number;
}

const hasLogin = (reading: AddressReading) => !reading.hostAlone && reading.sign < reading.authorityEnd;

interface Login extends UserInfoAt {
  readByReader: boolean;
  password: number | null;
}

/** The logins of a text's addresses, in order, none inside another. */
function findLogins(source: string, kind: DrawnText): Login[] {
  if (!source.includes("@")) return [];
  const text = new AddressText(source, kind);
  const size = text.size;
  const charIs = (codes: string) => {
    const set = new Set([...codes].map((c) => c.charCodeAt(0)));
    return (i: number) => set.has(text.at(i));
  };
  const specialEnds = new NextWhere(size, charIs("/?#\\"));
  const otherEnds = new NextWhere(size, charIs("/?#"));
  const lineEnds = new NextWhere(size, charIs("\n\r"));
  const colons = new NextWhere(size, charIs(":"));
  const ats = new NextWhere(size, charIs("@"));
  const wordEnds = new NextWhere(size, (i) => text.endsWord(i));
  const readBytes = new NextWhere(size, (i) => isReadByReader(text.at(i)));
  const specialLogins = new FirstLoginEnd(text, true);
  const otherLogins = new FirstLoginEnd(text, false);
  const runOnAts = new LastAtBefore(text);

  const addresses = findAddresses(text);
  const readings: AddressReading[] = addresses.map((address) => ({
    // Among words a line is read by itself: a login never runs on into the next line.
    authorityEnd: Math.min(
      (address.special ? specialEnds : otherEnds).atOrAfter(address.begin),
      kind === "text" ? lineEnds.atOrAfter(address.begin) : size,
    ),
    hostAlone: text.endsAddress(text.hostFrom(address.begin), address.special),
    sign: (address.special ? specialLogins : otherLogins).atOrAfter(address.begin),
  }));
  // Where the next address that begins a word and reads a login of its own begins.
  const nextWord = addresses.map(() => size);
  for (let i = addresses.length - 1; i >= 1; i -= 1) {
    const own = addresses[i]!.beginsWord && hasLogin(readings[i]!);
    nextWord[i - 1] = own ? addresses[i]!.word : nextWord[i]!;
  }

  let lastColon = 0;
  const login = (address: Address, end: number, readByReader: boolean): Login => {
    lastColon = colons.atOrAfter(address.begin);
    const password = lastColon < end && readBytes.atOrAfter(lastColon + 1) < end ? lastColon + 1 : null;
    return { start: address.begin, end, readByReader, password };
  };
  const read = (i: number): Login | null => {
    const address = addresses[i]!;
    const reading = readings[i]!;
    if (reading.hostAlone) return null;
    if (hasLogin(reading)) return login(address, reading.sign, true);
    // The reader refuses the address. Whatever holds ":" or "@" runs on to the end of its word.
    const { begin } = address;
    const { authorityEnd } = reading;
    if (colons.atOrAfter(begin) >= authorityEnd && ats.atOrAfter(begin) >= authorityEnd) return null;
    const wordEnd = Math.min(
      kind === "value" ? lineEnds.atOrAfter(authorityEnd) : wordEnds.atOrAfter(authorityEnd),
      nextWord[i]!,
    );
    const last = runOnAts.before(wordEnd);
    if (last === null || last < begin) return null;
    return login(address, last, false);
  };

  const logins: Login[] = [];
  let outerColon = 0;
  for (let i = 0; i < addresses.length; i += 1) {
    // An address inside a login is part of its password; inside one the reader refuses, its own
    // login may end later, and that login then runs on to there.
    const outer = logins.at(-1);
    const inside = outer !== undefined && addresses[i]!.colon < outer.end;
    if (inside && outer.readByReader) continue;
    const found = read(i);
    if (found === null) continue;
    if (inside) {
      if (found.end <= outer.end) continue;
      if (outer.password === null && outerColon < outer.end) outer.password = outerColon + 1;
      outer.end = found.end;
    } else {
      outerColon = lastColon;
      logins.push(found);
    }
  }
  return logins;
}

/**
 * Where the user information with a password of each address in the text lies, in order: what
 * each mask stands for.
 */
export function maskedUserInfos(text: string, kind: DrawnText): UserInfoAt[] {
  return findLogins(text, kind)
    .filter((login) => login.password !== null)
    .map(({ start, end }) => ({ start, end }));
}

const isParamNameChar = (c: number) =>
  isLetter(c) || isDigit(c) || c === 0x5f || c === 0x2d || c === 0x2e || c === 0x7e || c === 0x5b || c === 0x5d || c === 0x25;
const PARAM_VALUE_ENDS = new Set([..." &#\"'\\<>`"].map((c) => c.charCodeAt(0)));
const endsParamValue = (c: number) => c < 0x20 || c === 0x7f || PARAM_VALUE_ENDS.has(c);

function decodedName(written: string): string {
  if (!written.includes("%")) return written;
  try {
    return decodeURIComponent(written);
  } catch {
    return written;
  }
}

/** A value drawn masked already: the mask, or a key's masked form ("sk-ab****wxyz") a link shows on purpose. */
const isMaskedAlready = (value: string) => value.startsWith(MASKED_USER_INFO) || value.includes("****");

const ENCODED_STARTS = ["%3f", "%26", "%3b"];

/**
 * Where a query parameter begins at `at`: after "?", "&" or ";", or after one of them
 * percent-encoded, as an address carried in another address's query is written
 * ("ccswitch://v1/import?endpoint=https%3A%2F%2Fgw%2Fv1%3Fapi-key%3D..."). Its name follows.
 */
function parameterAt(text: string, at: number): { name: number; encoded: boolean } | null {
  const c = text.charCodeAt(at);
  if (c === 0x3f || c === 0x26 || c === 0x3b /* ? & ; */) return { name: at + 1, encoded: false };
  if (c === 0x25 && ENCODED_STARTS.includes(text.slice(at, at + 3).toLowerCase())) return { name: at + 3, encoded: true };
  return null;
}

/**
 * Where the values of query parameters whose names hold a credential lie ("?api-key=...",
 * "&token=...", ";sig=..."), by the one rule of names (credentialName.ts), as the back end finds
 * them in a shown text: a name percent-encoded is read decoded, a count under a plural "tokens" is
 * none, and a value masked already (or a key's masked form) stays as it is. In an address carried percent-encoded in
 * another's query, "%3D" stands for "=" and the value ends at "%26" or "%23" as well.
 */
export function maskedQueryValues(text: string): UserInfoAt[] {
  const found: UserInfoAt[] = [];
  for (let at = 0; at < text.length; at += 1) {
    const parameter = parameterAt(text, at);
    if (parameter === null) continue;
    const { encoded } = parameter;
    let end = parameter.name;
    while (end < text.length && isParamNameChar(text.charCodeAt(end)) && !(encoded && text.charCodeAt(end) === 0x25)) end += 1;
    const equals = encoded ? (text.slice(end, end + 3).toLowerCase() === "%3d" ? 3 : 0) : text.charCodeAt(end) === 0x3d ? 1 : 0;
    if (end === parameter.name || equals === 0) continue;
    const name = decodedName(text.slice(parameter.name, end));
    const valueStart = end + equals;
    let valueEnd = valueStart;
    if (!text.startsWith(MASKED_USER_INFO, valueStart)) {
      const endsEncoded = (i: number) => encoded && ["%26", "%23"].includes(text.slice(i, i + 3).toLowerCase());
      while (valueEnd < text.length && !endsParamValue(text.charCodeAt(valueEnd)) && !endsEncoded(valueEnd)) valueEnd += 1;
    }
    const value = text.slice(valueStart, valueEnd);
    if (value !== "" && !isMaskedAlready(value) && holdsCredential(name, encoded ? decodedName(value) : value)) {
      found.push({ start: valueStart, end: valueEnd });
      at = valueEnd - 1;
    }
  }
  return found;
}

/**
 * Where the text's masks lie, in order: the user information of every address with a password and
 * the value of every query parameter whose name holds a credential.
 */
export function maskedSpans(text: string, kind: DrawnText): UserInfoAt[] {
  const logins = maskedUserInfos(text, kind);
  const inLogin = (span: UserInfoAt) => logins.some((login) => span.start < login.end && login.start < span.end);
  return [...logins, ...maskedQueryValues(text).filter((span) => !inLogin(span))].sort((a, b) => a.start - b.start);
}

/**
 * The text as it may be drawn: every address with a password shows the mask for its user
 * information, and every query parameter whose name holds a credential the mask for its value.
 */
export function maskUrlPasswords(text: string, kind: DrawnText): string {
  let out = "";
  let copied = 0;
  for (const span of maskedSpans(text, kind)) {
    out += text.slice(copied, span.start) + MASKED_USER_INFO;
    copied = span.end;
  }
  return out + text.slice(copied);
}
