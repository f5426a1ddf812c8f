/**
 * Keeps the line the user reads where it stands in a scrolling box while the layout changes under
 * it: the help column opening or closing beside the main area, a switch of the language, a new
 * size of the window. The rows above the view wrap anew then and, with the box's scroll position
 * unchanged, would move what the user reads by hundreds of pixels. The web view does no scroll
 * anchoring of its own, so the place is kept here: the line the user reads (the focused control
 * when it is in view, else the line of text at the top of the view, down to the character that
 * begins it, also inside a paragraph that began above the view) is noted with its distance from the
 * view's top, and after the change the box scrolls by as much as it moved.
 *
 * The place is noted anew whenever the user scrolls or the content changes size by itself. A new
 * size of the box, or a change announced beforehand (`hold`: help, the language), keeps the place
 * the user left through every layout pass and every later change, until the user acts (a key, a
 * press, the wheel): a chain of sizes comes back to the same line, also through one where the whole
 * content fits and nothing scrolls, and the scroll the view makes by itself as it shrinks under the
 * scroll position is not taken for a new place. A scroll the user makes is never undone: it notes a
 * new place.
 */
import { scrolledByLayout } from "./focusInView";

/**
 * The place the user reads: an element, or the character of a text that begins the line read, and
 * its distance from the view's top.
 */
type Place = ({ element: Element } | { text: Text; index: number }) & { offset: number };

/** Elements whose text is not drawn as text of the page (a field shows its value its own way). */
const NOT_DRAWN = new Set(["TEXTAREA", "SELECT", "OPTION", "SCRIPT", "STYLE", "NOSCRIPT"]);

/** Whether the element is laid out (not hidden, nor out of the layout, nor pinned over the view). */
function laidOut(element: Element): boolean {
  if (element.getClientRects().length === 0) return false;
  const { position } = getComputedStyle(element);
  return position !== "fixed" && position !== "sticky";
}

/** Where the character at `index` of `text` is drawn; null for one drawn as nothing (a space folded away). */
function charRect(text: Text, index: number): DOMRect | null {
  const range = document.createRange();
  // A document without layout (a test's) draws nothing.
  if (typeof range.getBoundingClientRect !== "function") return null;
  range.setStart(text, index);
  range.setEnd(text, index + 1);
  const rect = range.getBoundingClientRect();
  return rect.width === 0 && rect.height === 0 ? null : rect;
}

/**
 * The first character of `text` drawn on a line that begins at or below `top`, and where it is
 * drawn. The text's lines stand one under the other, so the characters are searched by halves.
 */
function firstBelow(text: Text, top: number): { index: number; rect: DOMRect } | null {
  const data = text.data;
  // The next character from `index` that is drawn, and its box.
  const drawnFrom = (index: number): { index: number; rect: DOMRect } | null => {
    for (let at = index; at < data.length; at += 1) {
      if (/\s/.test(data[at]!)) continue;
      const rect = charRect(text, at);
      if (rect !== null) return { index: at, rect };
    }
    return null;
  };
  let low = 0;
  let high = data.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    const found = drawnFrom(middle);
    if (found === null || found.rect.top >= top - 0.5) high = middle;
    else low = middle + 1;
  }
  return drawnFrom(low);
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
  // A change was announced, or the box took a new size: the place noted before holds through every
  // layout pass and every size that follows, until the user acts.
  let holding = false;
  // Where this one scrolled the box to: its scroll event is its own.
  let ownTop: number | null = null;
  let width = box.clientWidth;
  let height = box.clientHeight;
  let frame = 0;

  const viewTop = () => box.getBoundingClientRect().top + box.clientTop;

  /**
   * The line the user reads at the top of the view: of the lines of text that begin inside the
   * view, the one highest up (the leftmost of a line) — a line of a paragraph that began above the
   * view, down to its first character, or an element with text of its own that starts inside it;
   * else the first element starting inside it; else the innermost one reaching into it from above
   * (a picture). The highest, not the first in the order of the page: a row's badge comes before
   * its title there, and a narrower view that moves the badge below the title would otherwise keep
   * the badge's place and move the title.
   */
  const atTop = (top: number, bottom: number): Place | null => {
    const line: { place: Place | null; top: number; left: number } = { place: null, top: Infinity, left: Infinity };
    const consider = (place: Place, rect: DOMRect) => {
      if (rect.top < line.top - 0.5 || (rect.top <= line.top + 0.5 && rect.left < line.left)) {
        Object.assign(line, { place, top: rect.top, left: rect.left });
      }
    };
    let starting: Element | null = null;
    let across: Element | null = null;
    const find = (node: Element, began: boolean) => {
      for (const child of node.childNodes) {
        if (child instanceof Text) {
          // The lines of a text in an element that began above the view; one that begins inside
          // it stands for its own lines.
          if (!began || !child.data.trim()) continue;
          const found = firstBelow(child, top);
          if (found !== null && found.rect.top < bottom) consider({ text: child, index: found.index, offset: 0 }, found.rect);
          continue;
        }
        if (!(child instanceof Element) || !laidOut(child)) continue;
        const rect = child.getBoundingClientRect();
        if (rect.bottom <= top || rect.top >= bottom) continue;
        // Nothing inside an element that starts below the line found starts above it.
        if (rect.top > line.top + 0.5) continue;
        const inside = rect.top >= top;
        if (inside && hasText(child)) consider({ element: child, offset: 0 }, rect);
        if (inside) starting ??= child;
        if (!NOT_DRAWN.has(child.tagName)) find(child, !inside);
        if (!inside) across ??= child;
      }
    };
    find(content, false);
    const element = starting ?? across;
    return line.place ?? (element === null ? null : { element, offset: 0 });
  };

  /** Where the place is drawn: its top on the screen; null once it is drawn no more. */
  const topOf = (place: Place): number | null => {
    if ("element" in place) {
      return place.element.isConnected && laidOut(place.element) ? place.element.getBoundingClientRect().top : null;
    }
    const { text, index } = place;
    if (!text.isConnected || index >= text.length || text.parentElement === null || !laidOut(text.parentElement)) return null;
    return charRect(text, index)?.top ?? null;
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
    const focused = focusedInView(top, bottom);
    const found = focused === null ? atTop(top, bottom) : { element: focused, offset: 0 };
    const at = found === null ? null : topOf(found);
    place = found === null || at === null ? null : { ...found, offset: at - top };
  };

  /** Whether the place noted is gone, or a control in view took the focus since. */
  const stale = () => {
    if (place === null || topOf(place) === null) return true;
    const top = viewTop();
    const focused = focusedInView(top, top + box.clientHeight);
    return focused !== null && !("element" in place && focused === place.element);
  };

  const keep = () => {
    const at = place === null ? null : topOf(place);
    if (place === null || at === null) {
      // What was read is gone (another screen): the place is where the view is now.
      holding = false;
      note();
      return;
    }
    const moved = at - viewTop() - place.offset;
    if (Math.abs(moved) < 0.5) return;
    const before = box.scrollTop;
    box.scrollTop = before + moved;
    if (box.scrollTop === before) return;
    ownTop = box.scrollTop;
    scrolledByLayout(box);
  };

  /**
   * Whether the box took another size since it was last looked at: the place the user left is kept
   * from then on, through the sizes that follow, until the user acts.
   */
  const sizedAnew = () => {
    const sized = box.clientWidth !== width || box.clientHeight !== height;
    width = box.clientWidth;
    height = box.clientHeight;
    if (sized && place !== null) holding = true;
    return sized;
  };

  const resized =
    typeof ResizeObserver === "undefined"
      ? null
      : new ResizeObserver(() => {
          if (sizedAnew() || holding) keep();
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
    // The box shrank under its scroll position before its new size was looked at: the view's own
    // move, which keeps the place.
    if (sizedAnew()) {
      keep();
      return;
    }
    if (!holding || place === null || topOf(place) === null) {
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
