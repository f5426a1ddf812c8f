import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n";
import { LogView, type LogLine } from "./LogView";

const lines = (count: number, from = 1): LogLine[] =>
  Array.from({ length: count }, (_, index) => ({ stream: "stdout", line: `line ${from + index}` }));

/** jsdom does no layout: give the box a fixed geometry, its scroll position kept within it. */
function geometry(box: HTMLElement, contentHeight: () => number, visible = 240) {
  let top = 0;
  Object.defineProperty(box, "scrollHeight", { configurable: true, get: contentHeight });
  Object.defineProperty(box, "clientHeight", { configurable: true, value: visible });
  Object.defineProperty(box, "scrollTop", {
    configurable: true,
    get: () => top,
    set: (value: number) => {
      top = Math.max(0, Math.min(value, contentHeight() - visible));
    },
  });
}

describe("LogView", () => {
  it("keeps the last 2000 lines under a notice of the hidden ones", async () => {
    await act(async () => void (await i18n.changeLanguage("en")));
    render(<LogView lines={lines(2500)} />);
    const box = screen.getByRole("log");
    expect(box.textContent).toContain("500 earlier lines hidden");
    const shown = box.querySelectorAll(".log-view__line");
    expect(shown).toHaveLength(2000);
    expect(shown[0]!.textContent).toBe("line 501");
    expect(shown[1999]!.textContent).toBe("line 2500");
    await act(async () => void (await i18n.changeLanguage("zh-CN")));
  });

  // The box at the end of 40 lines of 16 px in a 240 px view, then what the user does to it.
  function streaming() {
    let count = 40;
    const { rerender } = render(<LogView lines={lines(count)} />);
    const box = screen.getByRole("log");
    geometry(box, () => count * 16);
    const show = (now: number) => {
      count = now;
      rerender(<LogView lines={lines(count)} />);
    };
    const more = () => show(count + 1);
    // Scrolled to its end, as following it leaves it.
    more();
    const end = () => count * 16 - 240;
    const scrollTo = (top: number) => {
      box.scrollTop = top;
      fireEvent.scroll(box);
    };
    return { box, more, show, end, scrollTo };
  }

  it.each([
    ["a turn of the wheel towards the start", (box: HTMLElement) => fireEvent.wheel(box, { deltaY: -3 })],
    ["Up", (box: HTMLElement) => fireEvent.keyDown(box, { key: "ArrowUp", code: "ArrowUp" })],
    ["Page Up", (box: HTMLElement) => fireEvent.keyDown(box, { key: "PageUp", code: "PageUp" })],
    ["Home reported without its key name", (box: HTMLElement) => fireEvent.keyDown(box, { key: "Unidentified", code: "Home" })],
    ["a press held on its text or scrollbar", (box: HTMLElement) => fireEvent.pointerDown(box, { button: 0 })],
    ["a scroll of a pixel towards the start", (box: HTMLElement) => {
      box.scrollTop -= 1;
      fireEvent.scroll(box);
    }],
    ["a selection of one of its lines", (box: HTMLElement) => {
      document.getSelection()!.selectAllChildren(box.querySelector(".log-view__line")!);
      document.dispatchEvent(new Event("selectionchange"));
    }],
  ])("stops following the end at once on %s, before the next line comes", (_, act) => {
    const { box, more } = streaming();
    // The input comes before its scroll has moved the box (a smooth scroll's first frame).
    const before = box.scrollTop;
    act(box);
    const reached = box.scrollTop;
    more();
    more();
    expect(box.scrollTop).toBe(reached);
    expect(reached).toBeLessThanOrEqual(before);
    document.getSelection()!.removeAllRanges();
    fireEvent.pointerUp(document);
  });

  it("keeps still 100 px up while lines come, and follows again once the user brings the view within 24 px of the end or presses End", () => {
    const { box, more, end, scrollTo } = streaming();
    // A smooth scroll of the wheel, frame by frame: a line comes after each.
    fireEvent.wheel(box, { deltaY: -3 });
    const from = end();
    for (const up of [1, 5, 30, 100]) {
      scrollTo(from - up);
      more();
      expect(box.scrollTop).toBe(from - up);
    }
    // Down to within 20 px of the end: the next line takes the box to its end.
    scrollTo(end() - 20);
    more();
    expect(box.scrollTop).toBe(end());
    // Taken again, then End: the box is at its end and follows it, before its own scroll has come.
    fireEvent.keyDown(box, { key: "PageUp", code: "PageUp" });
    scrollTo(end() - 200);
    fireEvent.keyDown(box, { key: "End", code: "End" });
    more();
    expect(box.scrollTop).toBe(end());
  });

  it("a click that selects and scrolls nothing leaves the box following; a drag that selects text holds it until the view is brought back", () => {
    const { box, more, end, scrollTo } = streaming();
    fireEvent.pointerDown(box, { button: 0 });
    fireEvent.pointerUp(document);
    more();
    expect(box.scrollTop).toBe(end());

    // A drag selecting a line: the box stays while the button is held and after, with the text selected.
    fireEvent.pointerDown(box, { button: 0 });
    const held = box.scrollTop;
    more();
    // The view's own scroll while the button is held (towards the end, by the pointer below the box)
    // does not bring the following back.
    scrollTo(end());
    document.getSelection()!.selectAllChildren(box.querySelector(".log-view__line")!);
    document.dispatchEvent(new Event("selectionchange"));
    fireEvent.pointerUp(document);
    more();
    expect(box.scrollTop).toBe(end() - 16);
    expect(held).toBeGreaterThan(0);
    // Scrolled up and back to the end by the user: following again.
    scrollTo(end() - 60);
    scrollTo(end());
    more();
    expect(box.scrollTop).toBe(end());
    document.getSelection()!.removeAllRanges();
  });

  it("follows a new output from its start, whatever the last one was scrolled to", () => {
    const { box, show, scrollTo, end } = streaming();
    scrollTo(end() - 100);
    show(3);
    show(50);
    expect(box.scrollTop).toBe(end());
  });

  describe("past its cap", () => {
    afterEach(() => {
      vi.restoreAllMocks();
      document.getSelection()!.removeAllRanges();
    });

    // A log of 16 px lines at its cap of 2000 in a 240 px view whose top is at 0, at its end.
    function capped() {
      let count = 2000;
      const { rerender } = render(<LogView lines={lines(count)} />);
      const box = screen.getByRole("log");
      geometry(box, () => box.children.length * 16);
      vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
        if (this === box) return new DOMRect(0, 0, 400, 240);
        let index = 0;
        for (let before = this.previousElementSibling; before !== null; before = before.previousElementSibling) index += 1;
        return new DOMRect(0, index * 16 - box.scrollTop, 400, 16);
      });
      const more = (added: number) => {
        count += added;
        rerender(<LogView lines={lines(count)} />);
      };
      more(1);
      // The line at the view's top and how far it stands above the view's top.
      const atTop = () => {
        const line = box.children[Math.floor(box.scrollTop / 16)]!;
        return { line: line.textContent, above: box.scrollTop % 16 };
      };
      return { box, more, atTop };
    }

    it("keeps the view on the lines it shows, and the lines' own nodes, while lines are dropped above them", () => {
      const { box, more, atTop } = capped();
      expect(box.querySelector(".log-view__truncated")).not.toBeNull();
      // Taken up by the wheel to a line cut by the view's top, and one line's text selected.
      fireEvent.wheel(box, { deltaY: -3 });
      box.scrollTop -= 1000;
      fireEvent.scroll(box);
      const shown = atTop();
      expect(shown.above).toBeGreaterThan(0);
      const selected = box.querySelectorAll(".log-view__line")[Math.floor(box.scrollTop / 16) + 3]!.firstChild!;
      document.getSelection()!.selectAllChildren(selected.parentNode!);
      document.dispatchEvent(new Event("selectionchange"));
      for (const added of [1, 1, 5, 40]) {
        more(added);
        expect(atTop()).toEqual(shown);
      }
      expect(selected.isConnected).toBe(true);
      expect(document.getSelection()!.toString()).toBe(selected.textContent);
    });

    // The view taken 1000 px up, then a gesture towards the end while 40 lines come at a time:
    // whether the box follows the end once the gesture is over, or stays on the line the gesture
    // took it to.
    type Capped = ReturnType<typeof capped>;
    it.each([
      ["the thumb dragged to the end and held there while lines come", true, ({ box, more }: Capped) => {
        fireEvent.pointerDown(box, { button: 0 });
        box.scrollTop = box.scrollHeight;
        fireEvent.scroll(box);
        more(40);
        more(40);
        fireEvent.pointerUp(document);
      }],
      ["the thumb let go 100 px above the end", false, ({ box, more }: Capped) => {
        fireEvent.pointerDown(box, { button: 0 });
        box.scrollTop = box.scrollHeight - 240 - 100;
        fireEvent.scroll(box);
        more(40);
        fireEvent.pointerUp(document);
      }],
      ["a scroll to the end whose event comes after lines came", true, ({ box, more }: Capped) => {
        box.scrollTop = box.scrollHeight;
        more(40);
        fireEvent.scroll(box);
      }],
      ["a scroll 300 px down whose event comes after lines came", false, ({ box, more }: Capped) => {
        box.scrollTop += 300;
        more(40);
        fireEvent.scroll(box);
      }],
    ])("%s: follows the end afterwards, %s", (_, follows, gesture) => {
      const log = capped();
      const { box, more, atTop } = log;
      fireEvent.wheel(box, { deltaY: -3 });
      box.scrollTop -= 1000;
      fireEvent.scroll(box);
      // Where the gesture takes the view, as the lines stand before more come.
      const scrollTop = Object.getOwnPropertyDescriptor(box, "scrollTop")!;
      let taken: ReturnType<typeof atTop> | null = null;
      Object.defineProperty(box, "scrollTop", {
        configurable: true,
        get: scrollTop.get,
        set: (value: number) => {
          scrollTop.set!(value);
          taken ??= atTop();
        },
      });
      gesture(log);
      more(40);
      if (follows) {
        expect(box.scrollTop).toBe(box.scrollHeight - 240);
      } else {
        expect(atTop()).toEqual(taken);
        expect(box.scrollHeight - 240 - box.scrollTop).toBeGreaterThan(24);
      }
    });

    it("follows the end while the user has not taken the view, also when the box moved up as the dropped lines were laid out first", () => {
      const { box, more } = capped();
      more(30);
      expect(box.scrollTop).toBe(box.scrollHeight - 240);
      expect(box.lastElementChild!.textContent).toBe("line 2031");
      // The end shrank by the 40 lines dropped for a moment, before the 40 new ones came below.
      box.scrollTop -= 40 * 16;
      more(40);
      fireEvent.scroll(box);
      more(1);
      expect(box.scrollTop).toBe(box.scrollHeight - 240);
    });
  });

  it("shows the empty text and keeps blank lines", () => {
    const { rerender } = render(<LogView lines={[]} emptyText="nothing" />);
    expect(screen.getByRole("log").textContent).toBe("nothing");
    rerender(<LogView lines={[{ stream: "stderr", line: "" }]} />);
    const line = screen.getByRole("log").querySelector(".log-view__line--stderr")!;
    expect(line.textContent).toBe(" ");
  });
});
