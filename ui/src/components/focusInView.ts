/**
 * Keeps the control with the keyboard focus in view when the layout moves it: rows that collapse
 * and come back above a button, the help column narrowing the main area, a card growing under a
 * busy control. Each scrolling box around the control scrolls as little as shows it whole with its
 * focus ring, nearest first; a box that only clips is left as it is. A scroll is the user's and
 * stands: once a box around the control scrolls (by the wheel, the keys, its scrollbar, while the
 * page changes too), the view is left as it is until the layout moves the control again while it
 * is in view. Only three scrolls are not the user's: this one's own, the view's when what a box
 * holds shrinks under its scroll position (the box then shows its end), and one that keeps the
 * user's reading place as the layout changes (`scrolledByLayout`). A focus the keyboard moves
 * (a key, or the page in answer to one) is brought into view as well; one a pointer gives is not,
 * so that nothing moves under the pointer. A field the user works by the keys (typing, a caret
 * moved to its start, an undo) is shown whole where it fits: the view by itself follows only its
 * caret, and leaves the field's edge and ring under the box's edge.
 */
import { keyName, MODIFIERS } from "./keyName";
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

/** How far the element's focus ring reaches beyond its box, in pixels (none for a ring drawn inside it). */
export function ringReach(element: Element): number {
  const style = getComputedStyle(element);
  if (style.outlineStyle === "none") return 0;
  const width = parseFloat(style.outlineWidth) || 0;
  return width > 0 ? Math.max(0, width + (parseFloat(style.outlineOffset) || 0)) : 0;
}

/** How far `box` scrolls to bring the span from `start` to `end` inside its own, along one axis. */
function shift(start: number, end: number, boxStart: number, boxEnd: number): number {
  if (end - start > boxEnd - boxStart || start < boxStart) return start - boxStart;
  if (end > boxEnd) return end - boxEnd;
  return 0;
}

interface Span {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

/** The inside of an element's borders, on the screen. */
function insideOf(element: Element): Span {
  const outer = element.getBoundingClientRect();
  const top = outer.top + element.clientTop;
  const left = outer.left + element.clientLeft;
  return { top, left, bottom: top + element.clientHeight, right: left + element.clientWidth };
}

/**
 * The part of the box that shows what it holds: inside its borders, less its scroll padding, and
 * only as far as the boxes around it that clip (and the window) let it show.
 */
function viewOf(box: HTMLElement): Span {
  const style = getComputedStyle(box);
  const pad = (side: string) => parseFloat(style.getPropertyValue(`scroll-padding-${side}`)) || 0;
  const inside = insideOf(box);
  const view = { top: inside.top + pad("top"), bottom: inside.bottom - pad("bottom"), left: inside.left + pad("left"), right: inside.right - pad("right") };
  const clips: Span[] = [{ top: 0, left: 0, bottom: window.innerHeight, right: window.innerWidth }];
  for (let outer = box.parentElement; outer !== null; outer = outer.parentElement) {
    const { overflowX, overflowY } = getComputedStyle(outer);
    if (overflowX !== "visible" || overflowY !== "visible") clips.push(insideOf(outer));
  }
  const shown = { ...view };
  for (const clip of clips) {
    shown.top = Math.max(shown.top, clip.top);
    shown.left = Math.max(shown.left, clip.left);
    shown.bottom = Math.min(shown.bottom, clip.bottom);
    shown.right = Math.min(shown.right, clip.right);
  }
  // A box that is out of sight itself (a log below the fold) is scrolled within its own edges; the
  // boxes around it bring it into sight.
  return shown.bottom > shown.top && shown.right > shown.left ? shown : view;
}

/**
 * Whether the element is shown whole, with its ring, inside every box that scrolls around it;
 * with `bring`, the boxes that do not show it whole are scrolled so that they do.
 */
function showWhole(element: HTMLElement, boxes: readonly HTMLElement[], bring: boolean): boolean {
  let whole = true;
  const reach = ringReach(element);
  for (const box of boxes) {
    const rect = element.getBoundingClientRect();
    const view = viewOf(box);
    const down = shift(rect.top - reach, rect.bottom + reach, view.top, view.bottom);
    const across = shift(rect.left - reach, rect.right + reach, view.left, view.right);
    if (down === 0 && across === 0) continue;
    whole = false;
    if (!bring) break;
    box.scrollTop += down;
    box.scrollLeft += across;
  }
  return whole || bring;
}

/** Whether each of the boxes can show the element with its ring whole. */
function fitsIn(element: HTMLElement, boxes: readonly HTMLElement[]): boolean {
  const reach = ringReach(element);
  const rect = element.getBoundingClientRect();
  return boxes.every((box) => {
    const view = viewOf(box);
    return rect.height + 2 * reach <= view.bottom - view.top && rect.width + 2 * reach <= view.right - view.left;
  });
}

/** Scrolls each of the boxes, nearest first, as little as shows the element and its ring whole inside it. */
export function revealIn(element: HTMLElement, boxes: readonly HTMLElement[]): void {
  showWhole(element, boxes, true);
}

type Scrolled = Pick<Element, "scrollTop" | "scrollLeft" | "scrollHeight" | "scrollWidth" | "clientHeight" | "clientWidth">;

/**
 * Whether a box scrolled since it stood at `before` ([top, left]) by another's hand than the
 * view's: the view scrolls a box by itself only to show its end when what it holds shrank under
 * its scroll position.
 */
export function scrolledSince(box: Scrolled, [top, left]: readonly [number, number]): boolean {
  const moved = (now: number, then: number, end: number) => now !== then && !(now < then && end < then && now >= end - 1);
  return (
    moved(box.scrollTop, top, Math.max(0, box.scrollHeight - box.clientHeight)) ||
    moved(box.scrollLeft, left, Math.max(0, box.scrollWidth - box.clientWidth))
  );
}

/**
 * Boxes another keeper of the view scrolled for the layout (the reading place kept across a change
 * of size or language), with the position it gave them: that scroll is not the user's.
 */
const laidOut = new WeakMap<EventTarget, readonly [number, number]>();

/** Notes that the box was just scrolled for the layout, not by the user. */
export function scrolledByLayout(box: Element): void {
  laidOut.set(box, [box.scrollTop, box.scrollLeft]);
}

/** The focused element as last looked at, and whether it was shown whole then. */
interface Seen {
  element: HTMLElement;
  whole: boolean;
}

/** Starts keeping the focused control in view; answers how to stop. */
export function installFocusInView(): () => void {
  let seen: Seen | null = null;
  // A box around the focused control was scrolled by the user since it was last looked at.
  let scrolled = false;
  // Where the boxes around the focused control were scrolled to when it was last looked at: a
  // scroll to there is this one's own.
  const known = new Map<EventTarget, [number, number]>();
  // The focused field a key or an edit worked since the last look: it is shown whole in the next.
  let caretIn: Element | null = null;
  let frame = 0;

  const check = () => {
    frame = 0;
    const active = document.activeElement;
    if (!(active instanceof HTMLElement) || active === document.body || active.getClientRects().length === 0) {
      seen = null;
      return;
    }
    const boxes = scrollingBoxes(active);
    // A box may have scrolled before its scroll event came (a smooth scroll goes on frame by frame).
    const byHand = scrolled || boxes.some((box) => known.has(box) && scrolledSince(box, known.get(box)!));
    // The same control: the layout moved it, unless the user scrolled a box around it. A new one:
    // the keyboard moved the focus there.
    let bring = seen?.element === active ? seen.whole && !byHand : document.documentElement.hasAttribute("data-keyboard");
    // A key worked the field that has the focus (a line added, the start or end reached, an edit
    // undone): the view shows it whole where it fits. The view by itself scrolls only as far as
    // shows the caret, leaving the field's edge and ring under the box's edge, or not at all when
    // the edit lies out of sight.
    if (caretIn === active && fitsIn(active, boxes)) bring = true;
    caretIn = null;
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
    const laid = box === null ? undefined : laidOut.get(box);
    if (box !== null) laidOut.delete(box);
    const active = document.activeElement;
    // The focused box's own scroll (a log following its output) moves nothing around it.
    if (!(box instanceof Element) || active === null || box === active || !box.contains(active)) return;
    // The layout's scroll is looked at like any change of the layout, from where it left the box.
    if (laid !== undefined && laid[0] === box.scrollTop && laid[1] === box.scrollLeft) {
      if (known.has(box)) known.set(box, [laid[0], laid[1]]);
      schedule();
      return;
    }
    const at = known.get(box);
    // The view showing the end of what shrank is the layout's, looked at like any change; a scroll
    // to where the box stood when last looked at is this one's own.
    if (at === undefined || scrolledSince(box, at)) byUser();
    else schedule();
  };
  // The view the user scrolled to is looked at in the next frame: whether the control is shown whole
  // there decides whether a later move of the layout brings it back.
  const byUser = () => {
    scrolled = true;
    schedule();
  };
  // The wheel or a press scrolls the view itself, not the caret.
  const byPointer = () => {
    caretIn = null;
    byUser();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    const target = event.target;
    if (target instanceof Element && target.matches(TAKES_KEYS)) {
      // Tab and Escape leave the field or its work; a modifier alone does nothing.
      if (!["Tab", "Escape"].includes(keyName(event)) && !MODIFIERS.has(keyName(event))) {
        caretIn = target;
        schedule();
      }
      return;
    }
    if (!SCROLL_KEYS.has(keyName(event)) || event.ctrlKey || event.metaKey || event.altKey) return;
    if (!(target instanceof Element)) return;
    // Space presses a button or a link.
    if (keyName(event) === " " && target.matches("button, a[href], [role='button']")) return;
    byUser();
  };

  // An edit the field takes without a key the page hears of (an undo by its shortcut, a paste).
  const onInput = (event: Event) => {
    const target = event.target;
    if (target instanceof Element && target === document.activeElement && target.matches(TAKES_KEYS)) {
      caretIn = target;
      schedule();
    }
  };

  const observer = new MutationObserver(schedule);
  observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  document.addEventListener("focusin", schedule, true);
  document.addEventListener("scroll", onScroll, true);
  document.addEventListener("wheel", byPointer, { capture: true, passive: true });
  document.addEventListener("pointerdown", byPointer, true);
  document.addEventListener("keydown", onKeyDown, true);
  document.addEventListener("input", onInput, true);
  window.addEventListener("resize", schedule);
  return () => {
    observer.disconnect();
    if (frame !== 0) cancelAnimationFrame(frame);
    document.removeEventListener("focusin", schedule, true);
    document.removeEventListener("scroll", onScroll, true);
    document.removeEventListener("wheel", byPointer, true);
    document.removeEventListener("pointerdown", byPointer, true);
    document.removeEventListener("keydown", onKeyDown, true);
    document.removeEventListener("input", onInput, true);
    window.removeEventListener("resize", schedule);
  };
}
