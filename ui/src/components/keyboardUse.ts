/**
 * Marks the page while the user works it by the keyboard: the root element carries
 * `data-keyboard` from a key press that moves, presses or scrolls until the next press of a
 * pointer. The view does not count what a key moves the focus to by itself or through a script (a
 * radio button or a tab moved by an arrow key) as focused by the keyboard, and draws no
 * focus-visible state for it; the style sheet draws the focus ring by this mark as well. A
 * shortcut (Control+C to copy what the pointer selected) or a modifier alone is no such press: a
 * focus the page moved after a pointer's action keeps drawing no ring.
 */
import { movesByKeyboard } from "./keyName";

export function installKeyboardUse(): () => void {
  const root = document.documentElement;
  const onKey = (event: KeyboardEvent) => {
    if (movesByKeyboard(event) && !root.hasAttribute("data-keyboard")) root.setAttribute("data-keyboard", "");
  };
  const onPointer = () => {
    if (root.hasAttribute("data-keyboard")) root.removeAttribute("data-keyboard");
  };
  document.addEventListener("keydown", onKey, true);
  document.addEventListener("pointerdown", onPointer, true);
  return () => {
    document.removeEventListener("keydown", onKey, true);
    document.removeEventListener("pointerdown", onPointer, true);
    root.removeAttribute("data-keyboard");
  };
}
