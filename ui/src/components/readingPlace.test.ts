import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installReadingPlace, type ReadingPlace } from "./readingPlace";

/**
 * jsdom does no layout: a small one. A box `width` × `height` at the window's top shows a paragraph
 * of 6,000 characters, 10 px each, on lines of 20 px, 100 px below the content's top, then a heading
 * 20 px under it, then 1,000 px of room. The box's scroll position stays within what the content
 * leaves, as a browser's does. The layout's sizes reach the code through a resize observer the test
 * calls as the browser would.
 */
function layout() {
  const box = document.createElement("main");
  const content = document.createElement("div");
  const paragraph = document.createElement("p");
  const heading = document.createElement("h2");
  paragraph.textContent = "word ".repeat(1200);
  heading.textContent = "Next";
  content.append(paragraph, heading);
  box.append(content);
  document.body.append(box);
  const text = paragraph.firstChild as Text;

  let width = 1000;
  let height = 600;
  let top = 0;
  const perLine = () => Math.floor(width / 10);
  const paragraphHeight = () => Math.ceil(text.length / perLine()) * 20;
  const headingAt = () => 100 + paragraphHeight() + 20;
  const contentHeight = () => headingAt() + 30 + 1000;
  const clamp = () => {
    top = Math.max(0, Math.min(top, contentHeight() - height));
  };
  Object.defineProperties(box, {
    clientWidth: { get: () => width },
    clientHeight: { get: () => height },
    scrollHeight: { get: () => Math.max(height, contentHeight()) },
    scrollTop: {
      get: () => top,
      set: (value: number) => {
        top = value;
        clamp();
      },
    },
  });
  const rectOf = (element: Element): DOMRect | null => {
    if (element === box) return new DOMRect(0, 0, width, height);
    if (element === content) return new DOMRect(0, -top, width, contentHeight());
    if (element === paragraph) return new DOMRect(0, 100 - top, width, paragraphHeight());
    if (element === heading) return new DOMRect(0, headingAt() - top, width, 30);
    return null;
  };
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    return rectOf(this) ?? new DOMRect();
  });
  vi.spyOn(Element.prototype, "getClientRects").mockImplementation(function (this: Element) {
    const rect = rectOf(this);
    return (rect === null ? [] : [rect]) as unknown as DOMRectList;
  });
  /** Where a character of the paragraph is drawn. */
  const charAt = (index: number) =>
    new DOMRect((index % perLine()) * 10, 100 + Math.floor(index / perLine()) * 20 - top, 10, 20);
  Range.prototype.getBoundingClientRect = function (this: Range) {
    return this.startContainer === text ? charAt(this.startOffset) : new DOMRect();
  };

  let observed: ResizeObserverCallback = () => {};
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(callback: ResizeObserverCallback) {
        observed = callback;
      }
      observe() {}
      disconnect() {}
    },
  );
  const place = installReadingPlace(box, content);

  /** The user scrolls the box to `to`. */
  const scroll = (to: number) => {
    document.dispatchEvent(new WheelEvent("wheel", { deltaY: 1 }));
    box.scrollTop = to;
    box.dispatchEvent(new Event("scroll"));
  };
  /**
   * The window takes another size: the box shows less of what now fits, its scroll event comes
   * before the resize observer is called, and the code's own scroll answers with another.
   */
  const resize = (to: { width: number; height: number }) => {
    ({ width, height } = to);
    const before = top;
    clamp();
    if (top !== before) box.dispatchEvent(new Event("scroll"));
    const answered = top;
    observed([], {} as ResizeObserver);
    if (top !== answered) box.dispatchEvent(new Event("scroll"));
  };
  return { place, text, charAt, scroll, resize, box };
}

describe("the reading place", () => {
  let shown: { place: ReadingPlace; box: HTMLElement } | null = null;
  beforeEach(() => {
    shown = null;
  });
  afterEach(() => {
    shown?.place.stop();
    shown?.box.remove();
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    delete (Range.prototype as Partial<Range>).getBoundingClientRect;
  });

  it("keeps the line at the view's top inside a long paragraph across a chain of sizes, one where it all fits among them", () => {
    const view = layout();
    shown = view;
    // The view's top 10 px into line 31 of the paragraph: the first line in view is line 32, its
    // first character 3,100 at 10 px.
    view.scroll(100 + 30 * 20 + 10);
    expect(view.charAt(3100).top).toBe(10);
    // Twice a size where the paragraph is one line and everything fits: nothing scrolls there.
    const fits = { width: 60000, height: 1300 };
    const sizes = [fits, { width: 500, height: 400 }, { width: 1400, height: 900 }, fits, { width: 700, height: 600 }, { width: 1000, height: 600 }];
    const moves = sizes.flatMap((size) => {
      view.resize(size);
      const fits = view.box.scrollHeight <= size.height;
      // Where everything fits, the view shows all; the others bring the character back to 10 px.
      const at = view.charAt(3100).top;
      return fits || at === 10 ? [] : [`${size.width} × ${size.height}: at ${at} px`];
    });
    expect(moves).toEqual([]);

    // A scroll of the user's notes a new place, kept from there.
    view.scroll(view.box.scrollTop + 400);
    const line = Math.ceil((view.box.scrollTop - 100) / 20);
    const first = line * 100;
    const at = view.charAt(first).top;
    view.resize({ width: 500, height: 600 });
    expect(view.charAt(first).top).toBe(at);
  });
});
