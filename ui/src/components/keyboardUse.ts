/**
 * Marks the page while the user works it by the keyboard: the root element carries
 * `data-keyboard` from a key press until the next press of a pointer. The view does not count a
 * radio button moved by the arrow keys as focused by the keyboard (it draws no focus-visible
 * state for it); the style sheet draws its ring by this mark instead.
 */
export function installKeyboardUse(): () => void {
  const root = document.documentElement;
  const onKey = () => {
    if (!root.hasAttribute("data-keyboard")) root.setAttribute("data-keyboard", "");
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
