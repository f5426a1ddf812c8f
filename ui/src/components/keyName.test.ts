import { describe, expect, it } from "vitest";
import { keyName, movesByKeyboard } from "./keyName";

const press = (key: string, code: string, mods: Partial<Record<"ctrlKey" | "altKey" | "metaKey", boolean>> = {}) => ({
  key,
  code,
  ctrlKey: false,
  altKey: false,
  metaKey: false,
  ...mods,
});

describe("the key a press is about", () => {
  it.each([
    ["Tab", "Tab", "Tab"],
    // Shift+Tab as the web view reports it under some keymaps.
    ["Unidentified", "Tab", "Tab"],
    ["", "Escape", "Escape"],
    ["Unidentified", "NumpadEnter", "Enter"],
    ["Unidentified", "Space", " "],
    ["Unidentified", "PageDown", "PageDown"],
    ["a", "KeyA", "a"],
    ["Unidentified", "F13", "Unidentified"],
  ])("key %j with code %j is %j", (key, code, name) => {
    expect(keyName(press(key, code))).toBe(name);
  });

  it.each([
    [press("Tab", "Tab"), true],
    [press("Unidentified", "Tab"), true],
    [press("ArrowDown", "ArrowDown"), true],
    [press("c", "KeyC", { ctrlKey: true }), false],
    [press("Tab", "Tab", { altKey: true }), false],
    [press("Control", "ControlLeft"), false],
    [press("Shift", "ShiftLeft"), false],
  ])("%j works the page by the keyboard: %s", (event, moves) => {
    expect(movesByKeyboard(event)).toBe(moves);
  });
});
