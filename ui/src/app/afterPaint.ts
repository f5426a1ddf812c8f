/**
 * Runs `work` in a task of its own after the next frame has been painted; answers a function that
 * calls it off if it has not run yet. Work that a screen starts when it opens goes here, so the
 * screen's first frame is painted before that work and whatever its answers redraw.
 */
export function afterPaint(work: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let cancelled = false;
  const queue = () => {
    if (!cancelled) timer = setTimeout(work, 0);
  };
  // A task queued from an animation frame runs after that frame's painting.
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(queue);
  else queue();
  return () => {
    cancelled = true;
    if (timer !== undefined) clearTimeout(timer);
  };
}
