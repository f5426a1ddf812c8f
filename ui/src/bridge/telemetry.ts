import { api } from "./api";
import type { TelemetryEvent } from "./types";

/** The event with all six keys present; the keys a screen has no value for are null. */
export function telemetryEvent(name: string, fields: Partial<Omit<TelemetryEvent, "name">> = {}): TelemetryEvent {
  return {
    name,
    step: fields.step ?? null,
    status: fields.status ?? null,
    durationMs: fields.durationMs ?? null,
    errorClass: fields.errorClass ?? null,
    ruleId: fields.ruleId ?? null,
  };
}

/**
 * Sends one telemetry event. Whether it leaves the machine is the back end's
 * decision, so a failure is dropped; the returned promise never rejects.
 */
export function trackEvent(name: string, fields: Partial<Omit<TelemetryEvent, "name">> = {}): Promise<void> {
  return api.trackEvent(telemetryEvent(name, fields)).then(
    () => undefined,
    () => undefined,
  );
}
