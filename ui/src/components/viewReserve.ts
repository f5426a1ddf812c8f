/**
 * Keeps the view of a scrolling box where the user left it when what it holds shrinks: a card
 * folding to one line at the foot of the screen would otherwise have the box show the end of what
 * is left, or its top, and move everything under the pointer. The box's content is kept at least
 * as high as the view reaches down: what shrinks leaves room at the end instead of pulling the view
 * up. The room follows the view, so it goes as the user scrolls back up; a view at the top keeps
 * none.
 */
export function installViewReserve(box: HTMLElement, content: HTMLElement): () => void {
  const keep = () => {
    const style = getComputedStyle(box);
    const padding = (parseFloat(style.paddingTop) || 0) + (parseFloat(style.paddingBottom) || 0);
    const reach = box.scrollTop > 0 ? Math.ceil(box.scrollTop + box.clientHeight - padding) : 0;
    const wanted = reach > 0 ? `${reach}px` : "";
    if (content.style.minHeight !== wanted) content.style.minHeight = wanted;
  };
  box.addEventListener("scroll", keep);
  window.addEventListener("resize", keep);
  return () => {
    box.removeEventListener("scroll", keep);
    window.removeEventListener("resize", keep);
    content.style.minHeight = "";
  };
}
