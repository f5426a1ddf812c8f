import { useEffect, useRef } from "react";

/**
 * Calls `fire` once `delayMs` after the last change of `inputs`: a change inside the delay starts
 * it again, so a burst of keystrokes gives one call. While not `active`, and when the element
 * goes, nothing is pending. `fire` sees the values of the moment it runs.
 */
export function useDelayedCall(fire: () => void, delayMs: number, inputs: readonly unknown[], active = true) {
  const latest = useRef(fire);
  latest.current = fire;
  useEffect(() => {
    if (!active) return undefined;
    const timer = setTimeout(() => latest.current(), delayMs);
    return () => clearTimeout(timer);
    // The inputs are the point: the effect starts the delay again whenever one of them changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active, delayMs, ...inputs]);
}
