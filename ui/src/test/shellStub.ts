import type { QoShell, ShellEventMessage } from "../bridge/shell";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface ShellStub extends QoShell {
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  callbacks: Map<number, (message: ShellEventMessage) => void>;
  /** Delivers an event to the callback registered under a listen message for `event`. */
  emit(event: string, payload: unknown): void;
}

/**
 * Stands in for the desktop shell. A handler's return value answers the
 * command; a handler that throws rejects it with the thrown value; a command
 * without a handler is refused with the shell's own text.
 */
export function installShell(handlers: Record<string, Handler> = {}): ShellStub {
  let nextId = 1;
  const listeners = new Map<string, number[]>();
  const stub: ShellStub = {
    calls: [],
    callbacks: new Map(),
    invoke(cmd, args) {
      stub.calls.push({ cmd, args });
      if (cmd === "plugin:event|listen" && !handlers[cmd]) {
        const event = String(args.event);
        listeners.set(event, [...(listeners.get(event) ?? []), Number(args.handler)]);
        return Promise.resolve(nextId++);
      }
      if (cmd === "plugin:event|unlisten" && !handlers[cmd]) return Promise.resolve(null);
      const handler = handlers[cmd];
      if (!handler) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(handler(args));
      } catch (thrown) {
        return Promise.reject(thrown);
      }
    },
    transformCallback(cb) {
      const id = nextId++;
      stub.callbacks.set(id, cb);
      return id;
    },
    unregisterCallback(id) {
      stub.callbacks.delete(id);
    },
    emit(event, payload) {
      for (const id of listeners.get(event) ?? []) stub.callbacks.get(id)?.({ event, id, payload });
    },
  };
  window.__QO_SHELL__ = stub;
  return stub;
}

/** A promise with its resolve and reject functions, for answers that arrive when a test says so. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
