// The one place in the page that touches the desktop shell's injected object.
// Everything else reaches the back end through `invoke` and the functions built
// on it (api, events, shell messages).

export interface ShellEventMessage {
  event: string;
  id: number;
  payload: unknown;
}

export interface QoShell {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  transformCallback(cb: (message: ShellEventMessage) => void): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __QO_SHELL__?: QoShell;
  }
}

/** Rejection text when the page runs outside the application window. */
export const SHELL_MISSING =
  "the desktop shell is not available: this page works only inside the Quorvalent Onboarding window";

function currentShell(): QoShell | undefined {
  return typeof window === "undefined" ? undefined : window.__QO_SHELL__;
}

/**
 * Sends one command or shell message with its argument object. Rejects with the
 * shell's own rejection value unchanged (an error record or a text), so that
 * `normalizeError` sees exactly what the back end sent.
 */
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const shell = currentShell();
  if (!shell) return Promise.reject(SHELL_MISSING);
  try {
    return shell.invoke(cmd, args) as Promise<T>;
  } catch (thrown) {
    return Promise.reject(thrown);
  }
}

/** Registers an event callback with the shell; its id is the `handler` of a listen message. */
export function registerCallback(cb: (message: ShellEventMessage) => void): number {
  const shell = currentShell();
  if (!shell) throw SHELL_MISSING;
  return shell.transformCallback(cb);
}

export function unregisterCallback(id: number): void {
  currentShell()?.unregisterCallback(id);
}
