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

/**
 * Rejection text for an argument the shell cannot receive: one holding a function
 * or a symbol, or nested deeper than the shell reads a message. Sent anyway, such
 * a message would be dropped on its way and its call would never settle.
 */
export const ARGUMENT_CANNOT_TRAVEL =
  "the argument cannot be sent to the desktop shell: it holds a function or a symbol, or is nested more than 127 levels deep";

/** The shell reads a message nested at most 128 levels deep; the message object is the first. */
const MAX_ARGUMENT_DEPTH = 127;

/** Whether `args` can travel to the shell. Walked without recursion, so any depth is looked at safely. */
function canTravel(args: unknown): boolean {
  const pending: Array<[unknown, number]> = [[args, 1]];
  while (pending.length > 0) {
    const [value, depth] = pending.pop()!;
    if (typeof value === "function" || typeof value === "symbol") return false;
    if (typeof value !== "object" || value === null) continue;
    if (depth > MAX_ARGUMENT_DEPTH) return false;
    for (const item of Array.isArray(value) ? value : Object.values(value)) pending.push([item, depth + 1]);
  }
  return true;
}

function currentShell(): QoShell | undefined {
  return typeof window === "undefined" ? undefined : window.__QO_SHELL__;
}

/**
 * Sends one command or shell message with its argument object. Rejects with the
 * shell's own rejection value unchanged (an error record or a text), so that
 * `normalizeError` sees exactly what the back end sent; an argument that cannot
 * travel is refused at once with `ARGUMENT_CANNOT_TRAVEL`.
 */
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const shell = currentShell();
  if (!shell) return Promise.reject(SHELL_MISSING);
  try {
    if (!canTravel(args)) return Promise.reject(ARGUMENT_CANNOT_TRAVEL);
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
