/**
 * Runs `work` in a task of its own after the next frame has been painted; answers a function that
 * calls it off if it has not run yet. Work that a screen starts when it opens goes here, so the
 * screen's first frame is painted before that work and whatever its answers redraw. A window that
 * is not shown (not yet, or no longer) paints no frame: the work then runs without waiting for one.
 */
export function afterPaint(work: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let cancelled = false;
  let queued = false;
  const whenHidden = () => {
    if (document.visibilityState === "hidden") queue();
  };
  const queue = () => {
    if (cancelled || queued) return;
    queued = true;
    document.removeEventListener("visibilitychange", whenHidden);
    timer = setTimeout(work, 0);
  };
  // A task queued from an animation frame runs after that frame's painting.
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(queue);
  else queue();
  if (!queued) {
    whenHidden();
    if (!queued) document.addEventListener("visibilitychange", whenHidden);
  }
  return () => {
    cancelled = true;
    document.removeEventListener("visibilitychange", whenHidden);
    if (timer !== undefined) clearTimeout(timer);
  };
}
