import { invoke, registerCallback, unregisterCallback, type ShellEventMessage } from "./shell";
import { SHELL_MESSAGES } from "./shellMessages";
import type { CheckResult, DownloadProgress, JobDone, JobOutput } from "./types";

/** The back end's events that the page listens to. ("log://log" is never subscribed.) */
export const appEvents = {
  installOutput: "install://output",
  installDone: "install://done",
  downloadProgress: "download://progress",
  checkProgress: "checks://progress",
} as const;

export type Unsubscribe = () => void;

export interface AppEvent<T> {
  event: string;
  id: number;
  payload: T;
}

/**
 * Subscribes `handler` to the named event. Resolves, once the shell has
 * accepted the subscription, to the function that ends it.
 */
export async function listenEvent<T>(event: string, handler: (event: AppEvent<T>) => void): Promise<Unsubscribe> {
  const handlerId = registerCallback((message: ShellEventMessage) => handler(message as AppEvent<T>));
  let eventId: unknown;
  try {
    eventId = await invoke<unknown>(SHELL_MESSAGES.listen, { event, target: { kind: "Any" }, handler: handlerId });
  } catch (failure) {
    unregisterCallback(handlerId);
    throw failure;
  }
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    // The page's own registration goes first, so no event reaches the handler
    // while the shell is still answering.
    unregisterCallback(handlerId);
    invoke<unknown>(SHELL_MESSAGES.unlisten, { event, eventId }).catch(() => undefined);
  };
}

function onPayload<T>(event: string, handler: (payload: T) => void): Promise<Unsubscribe> {
  return listenEvent<T>(event, (message) => handler(message.payload));
}

export const onInstallOutput = (handler: (payload: JobOutput) => void) => onPayload(appEvents.installOutput, handler);
export const onInstallDone = (handler: (payload: JobDone) => void) => onPayload(appEvents.installDone, handler);
export const onDownloadProgress = (handler: (payload: DownloadProgress) => void) =>
  onPayload(appEvents.downloadProgress, handler);
export const onCheckProgress = (handler: (payload: CheckResult) => void) => onPayload(appEvents.checkProgress, handler);

/**
 * The subscriptions of one open screen. `add` resolves to whether the
 * subscription is in force; after `close` every held subscription is ended and
 * one that resolves later is ended at once. A failed subscription is ignored.
 */
export class SubscriptionScope {
  private unsubscribes: Unsubscribe[] = [];
  private ended = false;

  /** Whether the screen has left: `close` was called. */
  get closed(): boolean {
    return this.ended;
  }

  async add(subscription: Promise<Unsubscribe>): Promise<boolean> {
    let unsubscribe: Unsubscribe;
    try {
      unsubscribe = await subscription;
    } catch {
      return false;
    }
    if (this.ended) {
      unsubscribe();
      return false;
    }
    this.unsubscribes.push(unsubscribe);
    return true;
  }

  close(): void {
    this.ended = true;
    const held = this.unsubscribes;
    this.unsubscribes = [];
    for (const unsubscribe of held) unsubscribe();
  }
}
