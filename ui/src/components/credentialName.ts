/**
 * What a name says its value holds: the back end's one rule of names (src/secrets/credential_name.h),
 * written here again step for step over the same table (src/secrets/credential_names.json); both
 * are held to the same cases (src/secrets/credential_name_cases.json).
 */
import table from "../../../src/secrets/credential_names.json";

export type NameHolds = "other" | "name_of" | "count_or_credential" | "credential";

const fold = (text: string) => text.toLowerCase();
const words = {
  long: table.longWords.map(fold),
  short: table.shortWords.map(fold),
  opens: new Set(table.opens.map(fold)),
  forms: new Set(table.forms.map(fold)),
  orderingKeys: new Set(table.orderingKeys.map(fold)),
  orderedWord: fold(table.orderedWord),
  countWords: new Set(table.countWords.map(fold)),
  countedWord: fold(table.countedWord),
  nameOfFirst: fold(table.nameOfFirst),
  nameOfLast: new Set(table.nameOfLast.map(fold)),
  noValue: new Set(table.noValueWords.map(fold)),
};

const isDigit = (c: string) => c >= "0" && c <= "9";
const isLower = (c: string) => c >= "a" && c <= "z";
const isUpper = (c: string) => c >= "A" && c <= "Z";
const isWordChar = (c: string) => isLower(c) || isUpper(c) || isDigit(c) || c.charCodeAt(0) >= 0x80;

/** An acronym ends at a capital that begins a lower-case run longer than a plural's "s". */
function endsAcronymAt(name: string, at: number): boolean {
  if (at === 0 || at + 1 >= name.length) return false;
  if (!isUpper(name[at - 1]!) || !isUpper(name[at]!) || !isLower(name[at + 1]!)) return false;
  const plural = name[at + 1] === "s" && (at + 2 === name.length || !isLower(name[at + 2]!));
  return !plural;
}

/** The words of a name, without words of digits alone and the digits that end a word. */
function wordsOf(name: string): string[] {
  const found: string[] = [];
  let start = 0;
  const close = (end: number) => {
    let word = name.slice(start, end);
    while (word !== "" && isDigit(word.at(-1)!)) word = word.slice(0, -1);
    if (word !== "") found.push(word);
  };
  for (let i = 0; i < name.length; i += 1) {
    const c = name[i]!;
    if (!isWordChar(c)) {
      close(i);
      start = i + 1;
    } else if (i > start && ((isLower(name[i - 1]!) && isUpper(c)) || endsAcronymAt(name, i))) {
      close(i);
      start = i;
    }
  }
  close(name.length);
  return found;
}

interface Named {
  word: string;
  plural: boolean;
}

function endsWithWord(text: string, word: string): Named | null {
  if (text.endsWith(word)) return { word, plural: false };
  if (text.endsWith(`${word}s`)) return { word, plural: true };
  return null;
}

function asShortWord(head: string, credential: string): Named | null {
  let rest = head;
  let plural = false;
  if (!rest.endsWith(credential) && rest.endsWith("s")) {
    rest = rest.slice(0, -1);
    plural = true;
  }
  if (!rest.endsWith(credential)) return null;
  rest = rest.slice(0, rest.length - credential.length);
  if (rest !== "" && !words.opens.has(rest)) return null;
  return { word: credential, plural };
}

function credentialWord(found: string[], head: number): Named | null {
  const letters = fold(found.slice(0, head + 1).join(""));
  for (const word of words.long) {
    const named = endsWithWord(letters, word);
    if (named) return named;
  }
  const own = fold(found[head]!);
  for (const word of words.short) {
    const named = asShortWord(own, word);
    if (named) return named;
  }
  return null;
}

function saysNameOf(found: string[]): boolean {
  if (found.length > 1 && fold(found[0]!) === words.nameOfFirst) return true;
  if (found.length < 2) return false;
  return fold(found.at(-2)!) === words.nameOfFirst && words.nameOfLast.has(fold(found.at(-1)!));
}

export function whatNameHolds(name: string): NameHolds {
  const found = wordsOf(name);
  if (found.length === 0) return "other";
  if (saysNameOf(found)) return "name_of";
  let head = found.length - 1;
  while (head > 0 && words.forms.has(fold(found[head]!))) head -= 1;
  const named = credentialWord(found, head);
  if (named === null) return "other";
  const before = found.slice(0, head).map(fold);
  if (head > 0 && before.at(-1) === words.nameOfFirst) return "name_of";
  if (named.word === words.orderedWord && head > 0 && words.orderingKeys.has(before.at(-1)!)) return "other";
  if (named.word === words.countedWord) {
    if (before.some((word) => words.countWords.has(word))) return "other";
    if (named.plural) return "count_or_credential";
  }
  return "credential";
}

export function namesCredential(name: string): boolean {
  const holds = whatNameHolds(name);
  return holds === "credential" || holds === "count_or_credential";
}

const NUMBER =
  /^[+-]?(?:inf|nan|0x[0-9a-f]+(?:[_,][0-9a-f]+)*|0o[0-7]+(?:[_,][0-7]+)*|0b[01]+(?:[_,][01]+)*|\d+(?:[_,]\d+)*(?:\.\d+(?:[_,]\d+)*)?(?:e[+-]?\d+(?:[_,]\d+)*)?[kmbg]?)$/i;

/** Whether a text says a number, or says there is none, blanks around it aside. */
export function isCountText(text: string): boolean {
  const trimmed = text.trim();
  return words.noValue.has(fold(trimmed)) || NUMBER.test(trimmed);
}

/** Whether the value under a name is a credential: the name holds one, and a plural "tokens" holds no count. */
export function holdsCredential(name: string, value: string): boolean {
  if (value.trim() === "") return false;
  const holds = whatNameHolds(name);
  return holds === "credential" || (holds === "count_or_credential" && !isCountText(value));
}
