/**
 * Keeps the line the user reads where it stands in a scrolling box while the layout changes under
 * it: the help column opening or closing beside the main area, a switch of the language, a new
 * size of the window. The rows above the view wrap anew then and, with the box's scroll position
 * unchanged, would move what the user reads by hundreds of pixels. The web view does no scroll
 * anchoring of its own, so the place is kept here: the element the user reads (the focused one
 * when it is in view, else the one at the top of the view) is noted with its distance from the
 * view's top, and after the change the box scrolls by as much as it moved.
 *
 * The place is noted anew whenever the user scrolls or the content changes size by itself, so a
 * change of the box's own size keeps the place the user left. A change announced beforehand
 * (`hold`: help, the language) notes it at once, from the layout the user sees, and keeps it through
 * every layout pass that follows, until the user acts (a key, a press, the wheel). A scroll the
 * user makes is never undone: it notes a new place.
 */
import { scrolledByLayout } from "./focusInView";

/** The place the user reads: an element and its distance from the view's top. */
interface Place {
  element: Element;
  offset: number;
}

/** Whether the element is laid out (not hidden, nor out of the layout, nor pinned over the view). */
function laidOut(element: Element): boolean {
  if (element.getClientRects().length === 0) return false;
  const { position } = getComputedStyle(element);
  return position !== "fixed" && position !== "sticky";
}

/** Whether the element shows text of its own, not only inside other elements. */
function hasText(element: Element): boolean {
  for (const node of element.childNodes) {
    if (node.nodeType === Node.TEXT_NODE && node.textContent?.trim()) return true;
  }
  return false;
}

export interface ReadingPlace {
  /** Notes the place now, before a change of the layout, and keeps it until the user acts. */
  hold(): void;
  stop(): void;
}

/** Starts keeping the reading place of `box`, whose scrolled content is `content`. */
export function installReadingPlace(box: HTMLElement, content: HTMLElement): ReadingPlace {
  let place: Place | null = null;
  // A change was announced: the place noted then holds through every layout pass.
  let holding = false;
  // Where this one scrolled the box to: its scroll event is its own.
  let ownTop: number | null = null;
  let width = box.clientWidth;
  let height = box.clientHeight;
  let frame = 0;

  const viewTop = () => box.getBoundingClientRect().top + box.clientTop;

  /**
   * The line the user reads at the top of the view: the first element, in the order of the page,
   * that starts inside the view and shows text of its own; else the first one starting inside it;
   * else the innermost one reaching into it from above (a long paragraph).
   */
  const atTop = (top: number, bottom: number): Element | null => {
    let starting: Element | null = null;
    let across: Element | null = null;
    const find = (node: Element): Element | null => {
      for (const child of node.children) {
        if (!laidOut(child)) continue;
        const rect = child.getBoundingClientRect();
        if (rect.bottom <= top || rect.top >= bottom) continue;
        const inside = rect.top >= top;
        if (inside && hasText(child)) return child;
        if (inside) starting ??= child;
        const inner = find(child);
        if (inner !== null) return inner;
        if (!inside) across ??= child;
      }
      return null;
    };
    return find(content) ?? starting ?? across;
  };

  const note = () => {
    const top = viewTop();
    const bottom = top + box.clientHeight;
    const active = document.activeElement;
    let element: Element | null = null;
    if (active instanceof Element && active !== content && content.contains(active) && laidOut(active)) {
      const rect = active.getBoundingClientRect();
      if (rect.bottom > top && rect.top < bottom) element = active;
    }
    element ??= atTop(top, bottom);
    place = element === null ? null : { element, offset: element.getBoundingClientRect().top - top };
  };

  const keep = () => {
    if (place === null || !place.element.isConnected) {
      // What was read is gone (another screen): the place is where the view is now.
      holding = false;
      note();
      return;
    }
    const moved = place.element.getBoundingClientRect().top - viewTop() - place.offset;
    if (Math.abs(moved) < 0.5) return;
    const before = box.scrollTop;
    box.scrollTop = before + moved;
    if (box.scrollTop === before) return;
    ownTop = box.scrollTop;
    scrolledByLayout(box);
  };

  const resized =
    typeof ResizeObserver === "undefined"
      ? null
      : new ResizeObserver(() => {
          const sized = box.clientWidth !== width || box.clientHeight !== height;
          width = box.clientWidth;
          height = box.clientHeight;
          if (sized || holding) keep();
          else note();
        });
  resized?.observe(box);
  resized?.observe(content);

  const onScroll = () => {
    if (ownTop !== null && Math.abs(box.scrollTop - ownTop) < 1) {
      ownTop = null;
      return;
    }
    ownTop = null;
    if (!holding || place === null || !place.element.isConnected) {
      holding = false;
      note();
    }
  };
  const onUser = () => {
    holding = false;
  };
  const onFocusIn = () => {
    if (!holding) note();
  };

  box.addEventListener("scroll", onScroll);
  box.addEventListener("focusin", onFocusIn);
  document.addEventListener("keydown", onUser, true);
  document.addEventListener("pointerdown", onUser, true);
  document.addEventListener("wheel", onUser, { capture: true, passive: true });
  note();

  return {
    hold() {
      note();
      holding = place !== null;
      // The change may move the place without changing a size: it is looked at in the frames after.
      if (frame !== 0) cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        frame = requestAnimationFrame(() => {
          frame = 0;
          if (holding) keep();
        });
        if (holding) keep();
      });
    },
    stop() {
      resized?.disconnect();
      if (frame !== 0) cancelAnimationFrame(frame);
      box.removeEventListener("scroll", onScroll);
      box.removeEventListener("focusin", onFocusIn);
      document.removeEventListener("keydown", onUser, true);
      document.removeEventListener("pointerdown", onUser, true);
      document.removeEventListener("wheel", onUser, true);
    },
  };
}
