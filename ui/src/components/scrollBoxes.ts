/** What makes a box one that scrolls: its style lets it, and its content runs past its edge. */

const scrollsAlong = (overflow: string) => overflow === "auto" || overflow === "scroll";

/** Whether the box's style lets it scroll, down or across. */
export function scrolls(box: Element): boolean {
  const style = getComputedStyle(box);
  return scrollsAlong(style.overflowY) || scrollsAlong(style.overflowX);
}

/**
 * Whether the box scrolls and its content runs past its edge, down or across, by more than
 * `slack` pixels.
 */
export function runsPastEdge(box: Element, slack = 0): boolean {
  const style = getComputedStyle(box);
  return (
    (scrollsAlong(style.overflowY) && box.scrollHeight > box.clientHeight + slack) ||
    (scrollsAlong(style.overflowX) && box.scrollWidth > box.clientWidth + slack)
  );
}
