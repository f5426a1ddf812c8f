import { useStore } from "zustand";
import { createStore } from "zustand/vanilla";
import type { InstallTarget } from "../bridge/types";
import { wizardStore } from "./wizardStore";

export interface InstallRequestState {
  /** Targets another screen asked to install, in the order first asked. */
  requested: InstallTarget[];
  /** Targets the user skipped; they start as skipped the next time the install screen opens. */
  skipped: InstallTarget[];
  request: (target: InstallTarget) => void;
  unrequest: (target: InstallTarget) => void;
  skip: (target: InstallTarget) => void;
  unskip: (target: InstallTarget) => void;
  reset: () => void;
}

const withTarget = (list: InstallTarget[], target: InstallTarget) => (list.includes(target) ? list : [...list, target]);
const withoutTarget = (list: InstallTarget[], target: InstallTarget) => list.filter((item) => item !== target);

/** How other screens ask for an install, and the skips that outlive the install screen. Memory only. */
export const installRequestStore = createStore<InstallRequestState>()((set, get) => ({
  requested: [],
  skipped: [],
  request: (target) => set({ requested: withTarget(get().requested, target) }),
  unrequest: (target) => set({ requested: withoutTarget(get().requested, target) }),
  skip: (target) => set({ skipped: withTarget(get().skipped, target) }),
  unskip: (target) => set({ skipped: withoutTarget(get().skipped, target) }),
  reset: () => set({ requested: [], skipped: [] }),
}));

export function useInstallRequestStore<T>(selector: (state: InstallRequestState) => T): T {
  return useStore(installRequestStore, selector);
}

/** Back to a fresh wizard: no install asked for or skipped, every wizard field at its start value. */
export function startOver(): void {
  installRequestStore.getState().reset();
  wizardStore.getState().reset();
}
