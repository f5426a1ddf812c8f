import { useCallback, useEffect, useRef, useState } from "react";
import { writeClipboardText } from "../bridge/shellMessages";

export const COPY_FEEDBACK_MS = 1500;

type CopyState = "idle" | "copied" | "failed";

async function writeText(text: string): Promise<boolean> {
  try {
    await writeClipboardText(text);
    return true;
  } catch {
    // The shell's clipboard refused: try the web view's own.
  }
  try {
    if (typeof navigator === "undefined" || typeof navigator.clipboard?.writeText !== "function") return false;
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

/** Copy-to-clipboard with a short "copied" or "failed" feedback. */
export function useCopy(feedbackMs: number = COPY_FEEDBACK_MS) {
  const [state, setState] = useState<CopyState>("idle");
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const open = useRef(true);

  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = null;
    };
  }, []);

  const copy = useCallback(
    async (text: string): Promise<boolean> => {
      const ok = await writeText(text);
      if (!open.current) return ok;
      setState(ok ? "copied" : "failed");
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = setTimeout(() => {
        timer.current = null;
        if (open.current) setState("idle");
      }, feedbackMs);
      return ok;
    },
    [feedbackMs],
  );

  return { copied: state === "copied", failed: state === "failed", copy };
}
