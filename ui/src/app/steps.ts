import type { WizardStep } from "../bridge/types";

/** The six entries of the step list; "diagnose" shares the place of "verify". */
export const wizardProgressSteps = ["welcome", "env_check", "install", "configure", "verify", "done"] as const satisfies readonly WizardStep[];

/** The index of a step in the step list, or -1 for any other text. */
export function stepPlace(step: string): number {
  if (step === "diagnose") return wizardProgressSteps.indexOf("verify");
  return (wizardProgressSteps as readonly string[]).indexOf(step);
}

/** The step-list entry at the index, the index clamped to the list. */
export function clampStep(index: number): WizardStep {
  const last = wizardProgressSteps.length - 1;
  const clamped = Math.min(last, Math.max(0, Number.isFinite(index) ? Math.trunc(index) : 0));
  return wizardProgressSteps[clamped] ?? "welcome";
}

/** Whether a step has been reached: its place is known and not past that of the furthest step. */
export function isStepReachable(step: string, furthestStep: WizardStep): boolean {
  const place = stepPlace(step);
  return place >= 0 && place <= stepPlace(furthestStep);
}
