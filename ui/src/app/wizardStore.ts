import { useMemo } from "react";
import { useStore } from "zustand";
import { createStore } from "zustand/vanilla";
import type { EnvSnapshot, ToolKind, VerifyResult, WizardStep } from "../bridge/types";
import { clampStep, stepPlace } from "./steps";

export interface WizardFields {
  step: WizardStep;
  furthestStep: WizardStep;
  selectedTools: ToolKind[];
  telemetryOptIn: boolean;
  snapshot: EnvSnapshot | null;
  verifyResults: Partial<Record<ToolKind, VerifyResult>>;
  helpOpen: boolean;
  helpSectionId: string | null;
  helpRequestId: number;
  navigationLocked: boolean;
}

export interface WizardActions {
  goTo: (step: WizardStep) => void;
  next: () => void;
  back: () => void;
  setSelectedTools: (tools: ToolKind[]) => void;
  setTelemetryOptIn: (optIn: boolean) => void;
  setSnapshot: (snapshot: EnvSnapshot | null) => void;
  setVerifyResult: (tool: ToolKind, result: VerifyResult) => void;
  openHelp: (sectionId?: string | null) => void;
  closeHelp: () => void;
  setNavigationLocked: (locked: boolean) => void;
  reset: () => void;
}

export type WizardState = WizardFields & WizardActions;

export function wizardDefaults(): WizardFields {
  return {
    step: "welcome",
    furthestStep: "welcome",
    selectedTools: ["codex", "claude-code"],
    telemetryOptIn: false,
    snapshot: null,
    verifyResults: {},
    helpOpen: false,
    helpSectionId: null,
    helpRequestId: 0,
    navigationLocked: false,
  };
}

/** Where the user is in the wizard and what the screens hand on to each other. Memory only. */
export const wizardStore = createStore<WizardState>()((set, get) => {
  // Every road to another step comes here; while an install job or download
  // runs the step may not change, whichever control asks.
  const moveTo = (target: WizardStep, raiseFurthest: boolean) => {
    const step: WizardStep = target === "diagnose" ? "verify" : target;
    const state = get();
    if (state.navigationLocked && step !== state.step) return;
    const furthestStep =
      raiseFurthest && stepPlace(step) > stepPlace(state.furthestStep) ? step : state.furthestStep;
    set({ step, furthestStep });
  };

  return {
    ...wizardDefaults(),
    goTo: (step) => moveTo(step, true),
    next: () => moveTo(clampStep(stepPlace(get().step) + 1), true),
    back: () => moveTo(clampStep(stepPlace(get().step) - 1), false),
    setSelectedTools: (tools) => set({ selectedTools: [...tools] }),
    setTelemetryOptIn: (telemetryOptIn) => set({ telemetryOptIn }),
    setSnapshot: (snapshot) => set({ snapshot }),
    setVerifyResult: (tool, result) => set({ verifyResults: { ...get().verifyResults, [tool]: result } }),
    openHelp: (sectionId = null) =>
      set({ helpOpen: true, helpSectionId: sectionId, helpRequestId: get().helpRequestId + 1 }),
    closeHelp: () => set({ helpOpen: false }),
    setNavigationLocked: (navigationLocked) => set({ navigationLocked }),
    reset: () => set(wizardDefaults()),
  };
});

export function useWizardStore<T>(selector: (state: WizardState) => T): T {
  return useStore(wizardStore, selector);
}

/**
 * Every verification held now, in the order the tools were first verified, whichever tools are
 * selected at the moment.
 */
export function useStoredVerifyResults(): VerifyResult[] {
  const results = useWizardStore((state) => state.verifyResults);
  return useMemo(() => Object.values(results).filter((result): result is VerifyResult => result !== undefined), [results]);
}
