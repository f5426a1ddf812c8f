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
 * (`hold`: help, the language) keeps that place too (noting one at once when there is none), through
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
   * The line the user reads at the top of the view: of the elements that start inside the view and
   * show text of their own, the one highest up (the leftmost of a line); else the first one starting
   * inside it; else the innermost one reaching into it from above (a long paragraph). The highest,
   * not the first in the order of the page: a row's badge comes before its title there, and a
   * narrower view that moves the badge below the title would otherwise keep the badge's place and
   * move the title.
   */
  const atTop = (top: number, bottom: number): Element | null => {
    const line: { element: Element | null; top: number; left: number } = { element: null, top: Infinity, left: Infinity };
    let starting: Element | null = null;
    let across: Element | null = null;
    const find = (node: Element) => {
      for (const child of node.children) {
        if (!laidOut(child)) continue;
        const rect = child.getBoundingClientRect();
        if (rect.bottom <= top || rect.top >= bottom) continue;
        // Nothing inside an element that starts below the line found starts above it.
        if (rect.top > line.top + 0.5) continue;
        const inside = rect.top >= top;
        if (inside && hasText(child) && (rect.top < line.top - 0.5 || rect.left < line.left)) {
          Object.assign(line, { element: child, top: rect.top, left: rect.left });
        }
        if (inside) starting ??= child;
        find(child);
        if (!inside) across ??= child;
      }
    };
    find(content);
    return line.element ?? starting ?? across;
  };

  /** The focused element, when it is in the content and in view. */
  const focusedInView = (top: number, bottom: number): Element | null => {
    const active = document.activeElement;
    if (!(active instanceof Element) || active === content || !content.contains(active) || !laidOut(active)) return null;
    const rect = active.getBoundingClientRect();
    return rect.bottom > top && rect.top < bottom ? active : null;
  };

  const note = () => {
    const top = viewTop();
    const bottom = top + box.clientHeight;
    const element = focusedInView(top, bottom) ?? atTop(top, bottom);
    place = element === null ? null : { element, offset: element.getBoundingClientRect().top - top };
  };

  /** Whether the place noted is gone, or a control in view took the focus since. */
  const stale = () => {
    if (place === null || !place.element.isConnected || !laidOut(place.element)) return true;
    const top = viewTop();
    const focused = focusedInView(top, top + box.clientHeight);
    return focused !== null && focused !== place.element;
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
      // The place the user left stays the one kept through one change after another (a new size,
      // then help closed): noted anew at each, it would follow whatever the last change brought to
      // the top of the view.
      if (stale()) note();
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
