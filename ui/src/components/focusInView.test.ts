import { describe, expect, it } from "vitest";
import { scrolledSince } from "./focusInView";

// A box 400 px high and 300 px wide whose content is `height` × `width`, scrolled to [top, left].
const box = (top: number, height: number, left = 0, width = 300) => ({
  scrollTop: top,
  scrollLeft: left,
  scrollHeight: height,
  scrollWidth: width,
  clientHeight: 400,
  clientWidth: 300,
});

describe("a scroll of a box around the focused control", () => {
  it.each([
    ["stands where it was", box(500, 2000), [500, 0], false],
    ["moved up by the wheel", box(450, 2000), [500, 0], true],
    ["moved down by the scrollbar", box(560, 2000), [500, 0], true],
    // The content shrank under the scroll position: the view shows the end of what is left.
    ["shows the end of what shrank under it", box(628, 1028), [1676, 0], false],
    ["moved up by the user while it is long enough", box(628, 2076), [1676, 0], true],
    ["moved to the start of a box too short to scroll", box(0, 300), [120, 0], false],
    ["moved across by the user", box(500, 2000, 40, 900), [500, 0], true],
    ["shows the end of a row that shrank across", box(500, 2000, 100, 400), [500, 250], false],
  ] as const)("%s: the user's is %s", (_, now, before, byUser) => {
    expect(scrolledSince(now, before)).toBe(byUser);
  });
});
