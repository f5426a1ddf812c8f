/**
 * The name of the key an event is about. The web view reports some real keys with the key name
 * "Unidentified" (Shift+Tab under some keymaps comes as the key "Unidentified" with the code
 * "Tab"); such a key is named by its place on the keyboard instead.
 */

/** Names of the keys the page reacts to, by their place on the keyboard. */
const BY_CODE: Readonly<Record<string, string>> = {
  Tab: "Tab",
  Escape: "Escape",
  Enter: "Enter",
  NumpadEnter: "Enter",
  Space: " ",
  ArrowUp: "ArrowUp",
  ArrowDown: "ArrowDown",
  ArrowLeft: "ArrowLeft",
  ArrowRight: "ArrowRight",
  PageUp: "PageUp",
  PageDown: "PageDown",
  Home: "Home",
  End: "End",
};

export function keyName(event: Pick<KeyboardEvent, "key" | "code">): string {
  const { key, code } = event;
  if (key !== undefined && key !== "" && key !== "Unidentified") return key;
  return BY_CODE[code] ?? key ?? "";
}

/** Keys that only change what another key does, and held alone do nothing. */
export const MODIFIERS: ReadonlySet<string> = new Set(["Shift", "Control", "Alt", "AltGraph", "Meta", "OS", "CapsLock", "Fn"]);

/**
 * Whether the key press works the page by the keyboard (moves the focus, presses, scrolls): not a
 * modifier alone, nor a shortcut held with Control, Alt or Meta (a copy).
 */
export function movesByKeyboard(event: Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "altKey" | "metaKey">): boolean {
  if (event.ctrlKey || event.altKey || event.metaKey) return false;
  return !MODIFIERS.has(keyName(event));
}
