/**
 * Keeps the control with the keyboard focus in view when the layout moves it: rows that collapse
 * and come back above a button, the help column narrowing the main area, a card growing under a
 * busy control. Each scrolling box around the control scrolls as little as shows it whole, nearest
 * first; a box that only clips is left as it is. A scroll is not a move of the layout: once a box
 * around the control scrolls (by the wheel, the keys, its scrollbar or a script), the view is left
 * as it is until the layout moves the control again while it is in view. The view moves such a
 * box by itself too, when what it holds shrinks under its scroll position: a scroll that comes
 * with a change of the page counts as the layout's. A focus the keyboard moves (a key, or the page
 * in answer to one) is brought into view as well; one a pointer gives is not, so that nothing
 * moves under the pointer.
 */
import { runsPastEdge } from "./scrollBoxes";

/** Keys that scroll the box around a control that does not take them itself. */
const SCROLL_KEYS = new Set(["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "PageUp", "PageDown", "Home", "End", " "]);

/** What takes those keys itself (a caret, a choice): they scroll nothing there. */
const TAKES_KEYS = 'input, textarea, select, [contenteditable]:not([contenteditable="false"])';

/** The boxes around the element that scroll, nearest first. */
function scrollingBoxes(element: HTMLElement): HTMLElement[] {
  const boxes: HTMLElement[] = [];
  for (let box = element.parentElement; box !== null && box !== document.body; box = box.parentElement) {
    if (runsPastEdge(box)) boxes.push(box);
  }
  return boxes;
}

/** How far `box` scrolls to bring the span from `start` to `end` inside its own, along one axis. */
function shift(start: number, end: number, boxStart: number, boxEnd: number): number {
  if (end - start > boxEnd - boxStart || start < boxStart) return start - boxStart;
  if (end > boxEnd) return end - boxEnd;
  return 0;
}

/**
 * Whether the element is shown whole inside every box that scrolls around it; with `bring`, the
 * boxes that do not show it whole are scrolled so that they do.
 */
function showWhole(element: HTMLElement, boxes: readonly HTMLElement[], bring: boolean): boolean {
  let whole = true;
  for (const box of boxes) {
    const rect = element.getBoundingClientRect();
    const outer = box.getBoundingClientRect();
    const top = outer.top + box.clientTop;
    const left = outer.left + box.clientLeft;
    const down = shift(rect.top, rect.bottom, top, top + box.clientHeight);
    const across = shift(rect.left, rect.right, left, left + box.clientWidth);
    if (down === 0 && across === 0) continue;
    whole = false;
    if (!bring) break;
    box.scrollTop += down;
    box.scrollLeft += across;
  }
  return whole || bring;
}

/** Scrolls each of the boxes, nearest first, as little as shows the element whole inside it. */
export function revealIn(element: HTMLElement, boxes: readonly HTMLElement[]): void {
  showWhole(element, boxes, true);
}

/** The focused element as last looked at, and whether it was shown whole then. */
interface Seen {
  element: HTMLElement;
  whole: boolean;
}

/** Starts keeping the focused control in view; answers how to stop. */
export function installFocusInView(): () => void {
  let seen: Seen | null = null;
  // A box around the focused control has scrolled since it was last looked at.
  let scrolled = false;
  // Where the boxes around the focused control were scrolled to when it was last looked at: a
  // scroll to there (the view's own, or this one's) is known.
  const known = new Map<EventTarget, [number, number]>();
  let frame = 0;

  const check = () => {
    frame = 0;
    const active = document.activeElement;
    if (!(active instanceof HTMLElement) || active === document.body || active.getClientRects().length === 0) {
      seen = null;
      return;
    }
    // The same control: the layout moved it, unless a box around it scrolled. A new one: the
    // keyboard moved the focus there.
    const bring = seen?.element === active ? seen.whole && !scrolled : document.documentElement.hasAttribute("data-keyboard");
    const boxes = scrollingBoxes(active);
    seen = { element: active, whole: showWhole(active, boxes, bring) };
    known.clear();
    for (const box of boxes) known.set(box, [box.scrollTop, box.scrollLeft]);
    scrolled = false;
  };
  // Once per frame, after the changes of that frame, with the layout the frame is drawn from.
  const schedule = () => {
    if (frame === 0) frame = requestAnimationFrame(check);
  };

  const onScroll = (event: Event) => {
    const box = event.target;
    const active = document.activeElement;
    if (!(box instanceof Element) || active === null || !box.contains(active)) return;
    const at = known.get(box);
    if (at !== undefined && at[0] === box.scrollTop && at[1] === box.scrollLeft) return;
    // With a change of the page on its way, the scroll is the layout's.
    if (frame === 0) byUser();
  };
  // The view the user scrolled to is looked at in the next frame: whether the control is shown whole
  // there decides whether a later move of the layout brings it back.
  const byUser = () => {
    scrolled = true;
    schedule();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (!SCROLL_KEYS.has(event.key) || event.ctrlKey || event.metaKey || event.altKey) return;
    const target = event.target;
    if (!(target instanceof Element) || target.matches(TAKES_KEYS)) return;
    // Space presses a button or a link.
    if (event.key === " " && target.matches("button, a[href], [role='button']")) return;
    byUser();
  };

  const observer = new MutationObserver(schedule);
  observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  document.addEventListener("focusin", schedule, true);
  document.addEventListener("scroll", onScroll, true);
  document.addEventListener("wheel", byUser, { capture: true, passive: true });
  document.addEventListener("pointerdown", byUser, true);
  document.addEventListener("keydown", onKeyDown, true);
  window.addEventListener("resize", schedule);
  return () => {
    observer.disconnect();
    if (frame !== 0) cancelAnimationFrame(frame);
    document.removeEventListener("focusin", schedule, true);
    document.removeEventListener("scroll", onScroll, true);
    document.removeEventListener("wheel", byUser, true);
    document.removeEventListener("pointerdown", byUser, true);
    document.removeEventListener("keydown", onKeyDown, true);
    window.removeEventListener("resize", schedule);
  };
}
