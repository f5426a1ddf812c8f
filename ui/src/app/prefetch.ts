import { i18n, supportedLanguages } from "../i18n";
import { afterPaint } from "../components/afterPaint";

type Load = () => Promise<unknown>;

/** Runs `work` once the page is idle: after the frame being prepared now has been painted. */
export function whenIdle(work: () => void): void {
  if (typeof requestIdleCallback === "function") {
    requestAnimationFrame(() => requestIdleCallback(() => work(), { timeout: 1000 }));
    return;
  }
  afterPaint(work);
}

/**
 * Fetches the loads one after another, each once the page is idle, so that no chunk's arrival
 * lands in one task with another's or delays a frame. A load that fails is left to the moment the
 * page needs it, which reports it there.
 */
export function prefetchWhenIdle(loads: readonly Load[]): Promise<void> {
  return loads.reduce<Promise<void>>(
    (previous, load) =>
      previous.then(
        () =>
          new Promise<void>((done) =>
            whenIdle(() => {
              load().then(
                () => done(),
                () => done(),
              );
            }),
          ),
      ),
    Promise.resolve(),
  );
}

/** Every translation namespace the page has asked for so far, in both languages. */
export const loadBothLanguages: Load = () => i18n.loadLanguages([...supportedLanguages]);
