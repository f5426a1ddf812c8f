import { useCallback, useLayoutEffect, useRef } from "react";

/**
 * A function that calls `fn` as of the last render, itself the same function at every render: a
 * press can read what the user has typed when it happens, without its element being drawn again
 * for every key.
 */
export function useSteadyCallback<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const latest = useRef(fn);
  useLayoutEffect(() => {
    latest.current = fn;
  });
  return useCallback((...args: A) => latest.current(...args), []);
}
