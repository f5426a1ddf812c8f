/**
 * Every box whose content runs past its edge can be reached by Tab and scrolled by the keys. A box
 * that holds a control is reached through it: the keys scroll the box around the focused control.
 * One that holds none (a file's preview, a command's output, a help page of plain text) becomes a
 * stop of its own while its content runs past its edge, drawn with the focus ring like a control.
 * Boxes are found by their style as they come into the page, and looked at again after every
 * change, once the frame that shows it has been painted.
 */
import { afterPaint } from "./afterPaint";
import { TABBABLE } from "./focusKeeper";
import { runsPastEdge, scrolls } from "./scrollBoxes";

/** Marks a box made a stop here: the stop goes when its content fits again. */
const MARK = "data-scroll-stop";

/** Marks a box made a region here, having no role of its own. */
const REGION = "data-scroll-region";

/** Makes the box a stop of its own, or takes it off, as its content and controls now need. */
function update(box: HTMLElement) {
  const own = box.hasAttribute(MARK);
  // A control that scrolls (a text area, a log box) is a stop already.
  if (!own && box.matches(TABBABLE)) return;
  // A pixel past the edge is the rounding of fractional sizes, not content to scroll to.
  const wanted = runsPastEdge(box, 1) && box.querySelector(TABBABLE) === null;
  if (wanted && !own) {
    box.setAttribute("tabindex", "0");
    box.setAttribute(MARK, "");
    if (!box.hasAttribute("role")) {
      box.setAttribute("role", "region");
      box.setAttribute(REGION, "");
    }
  } else if (!wanted && own && document.activeElement !== box) {
    box.removeAttribute("tabindex");
    box.removeAttribute(MARK);
    if (box.hasAttribute(REGION)) {
      box.removeAttribute("role");
      box.removeAttribute(REGION);
    }
  }
}

/** Starts making the page's scrolling boxes reachable; answers how to stop. */
export function installScrollStops(): () => void {
  const boxes = new Set<HTMLElement>();
  let fresh: Element[] = [document.body];
  // Calls off the look queued after the next paint; null when none is queued.
  let queued: (() => void) | null = null;

  const find = (root: Element) => {
    for (const element of [root, ...root.querySelectorAll("*")]) {
      if (!(element instanceof HTMLElement) || boxes.has(element)) continue;
      if (!scrolls(element)) continue;
      boxes.add(element);
      resized?.observe(element);
    }
  };
  const check = () => {
    queued = null;
    for (const root of fresh) if (root.isConnected) find(root);
    fresh = [];
    for (const box of boxes) {
      if (box.isConnected) {
        update(box);
      } else {
        boxes.delete(box);
        resized?.unobserve(box);
      }
    }
  };
  const queue = () => {
    queued ??= afterPaint(check);
  };

  // A box that grows or shrinks (to its height limit, with the window) may come to fit or not.
  const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(queue);
  const observer = new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) if (node instanceof Element) fresh.push(node);
    }
    queue();
  });
  observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  const onFocusOut = (event: FocusEvent) => {
    if (event.target instanceof HTMLElement && event.target.hasAttribute(MARK)) queue();
  };
  document.addEventListener("focusout", onFocusOut, true);
  window.addEventListener("resize", queue);
  queue();
  return () => {
    observer.disconnect();
    resized?.disconnect();
    queued?.();
    document.removeEventListener("focusout", onFocusOut, true);
    window.removeEventListener("resize", queue);
  };
}
