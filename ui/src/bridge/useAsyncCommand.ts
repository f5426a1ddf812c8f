import { useCallback, useEffect, useRef, useState } from "react";
import { normalizeError, type ErrorRecord } from "./errors";

export interface AsyncCommandOptions<R> {
  onSuccess?: (data: R) => void;
  onError?: (error: ErrorRecord) => void;
}

export interface AsyncCommandState<R> {
  data: R | null;
  error: ErrorRecord | null;
  loading: boolean;
}

/**
 * Runs one command for a screen. Only the newest call can change the screen:
 * an answer that a later call or `reset` has overtaken, or that arrives after
 * the screen closed, is dropped and calls no callback. `run` never rejects.
 */
export function useAsyncCommand<A extends unknown[], R>(
  command: (...args: A) => Promise<R>,
  options: AsyncCommandOptions<R> = {},
) {
  const [state, setState] = useState<AsyncCommandState<R>>({ data: null, error: null, loading: false });
  const latest = useRef({ command, options });
  latest.current = { command, options };
  const calls = useRef(0);
  const open = useRef(true);

  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
      calls.current += 1;
    };
  }, []);

  const run = useCallback(async (...args: A): Promise<R | undefined> => {
    const call = ++calls.current;
    const current = () => open.current && call === calls.current;
    setState((previous) => ({ ...previous, error: null, loading: true }));
    const { command: invokeCommand, options: callOptions } = latest.current;
    let answer: R;
    try {
      answer = await invokeCommand(...args);
    } catch (failure) {
      if (!current()) return undefined;
      const record = normalizeError(failure);
      setState((previous) => ({ ...previous, error: record, loading: false }));
      callOptions.onError?.(record);
      return undefined;
    }
    if (!current()) return undefined;
    setState({ data: answer, error: null, loading: false });
    callOptions.onSuccess?.(answer);
    return answer;
  }, []);

  const reset = useCallback(() => {
    calls.current += 1;
    setState({ data: null, error: null, loading: false });
  }, []);

  return { ...state, run, reset };
}
