/**
 * Keeps the control with the keyboard focus in view when the layout moves it: rows that collapse
 * and come back above a button, the help column narrowing the main area, a card growing under a
 * busy control. Each scrolling box around the control scrolls as little as shows it whole, nearest
 * first; a box that only clips is left as it is. Once the user scrolls (wheel, keys, a press
 * beside the controls), the view is theirs until the focus moves.
 */

/** Keys that scroll the box around a control that does not take them itself. */
const SCROLL_KEYS = new Set(["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "PageUp", "PageDown", "Home", "End", " "]);

/** What takes those keys itself (a caret, a choice): they scroll nothing there. */
const TAKES_KEYS = 'input, textarea, select, [contenteditable]:not([contenteditable="false"])';

const scrolls = (overflow: string) => overflow === "auto" || overflow === "scroll";

/** Scrolls `box` by as little as brings `rect` inside its visible part, along one axis. */
function shift(start: number, end: number, boxStart: number, boxEnd: number): number {
  if (end - start > boxEnd - boxStart || start < boxStart) return start - boxStart;
  if (end > boxEnd) return end - boxEnd;
  return 0;
}

/** Brings the element whole into view inside every box that scrolls around it. */
export function reveal(element: HTMLElement) {
  for (let box = element.parentElement; box !== null && box !== document.body; box = box.parentElement) {
    const style = getComputedStyle(box);
    const vertical = scrolls(style.overflowY) && box.scrollHeight > box.clientHeight;
    const horizontal = scrolls(style.overflowX) && box.scrollWidth > box.clientWidth;
    if (!vertical && !horizontal) continue;
    const rect = element.getBoundingClientRect();
    const outer = box.getBoundingClientRect();
    const top = outer.top + box.clientTop;
    const left = outer.left + box.clientLeft;
    if (vertical) box.scrollTop += shift(rect.top, rect.bottom, top, top + box.clientHeight);
    if (horizontal) box.scrollLeft += shift(rect.left, rect.right, left, left + box.clientWidth);
  }
}

/** Starts keeping the focused control in view; answers how to stop. */
export function installFocusInView(): () => void {
  let userScrolled = false;
  let frame = 0;

  const check = () => {
    frame = 0;
    const active = document.activeElement;
    if (userScrolled || !(active instanceof HTMLElement) || active === document.body) return;
    if (active.getClientRects().length === 0) return;
    reveal(active);
  };
  // Once per frame, after the changes of that frame, with the layout the frame is drawn from.
  const schedule = () => {
    if (frame === 0) frame = requestAnimationFrame(check);
  };

  const onFocusIn = () => {
    userScrolled = false;
    schedule();
  };
  const onWheel = () => {
    userScrolled = true;
  };
  const onPointerDown = () => {
    userScrolled = true;
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (!SCROLL_KEYS.has(event.key) || event.ctrlKey || event.metaKey || event.altKey) return;
    const target = event.target;
    if (!(target instanceof Element) || target.matches(TAKES_KEYS)) return;
    // Space presses a button or a link.
    if (event.key === " " && target.matches("button, a[href], [role='button']")) return;
    userScrolled = true;
  };

  const observer = new MutationObserver(schedule);
  observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  document.addEventListener("focusin", onFocusIn, true);
  document.addEventListener("wheel", onWheel, { capture: true, passive: true });
  document.addEventListener("pointerdown", onPointerDown, true);
  document.addEventListener("keydown", onKeyDown, true);
  window.addEventListener("resize", schedule);
  return () => {
    observer.disconnect();
    if (frame !== 0) cancelAnimationFrame(frame);
    document.removeEventListener("focusin", onFocusIn, true);
    document.removeEventListener("wheel", onWheel, true);
    document.removeEventListener("pointerdown", onPointerDown, true);
    document.removeEventListener("keydown", onKeyDown, true);
    window.removeEventListener("resize", schedule);
  };
}
