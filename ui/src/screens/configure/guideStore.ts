import { useStore } from "zustand";
import { createStore } from "zustand/vanilla";
import type { ConfigGuide, ToolKind } from "../../bridge/types";

export interface GuideState {
  /** Each tool's guide as the program gave it: asked for once, and drawn at once when the user comes back. */
  guides: Partial<Record<ToolKind, ConfigGuide>>;
  keep: (tool: ToolKind, guide: ConfigGuide) => void;
  forget: () => void;
}

export const guideStore = createStore<GuideState>()((set) => ({
  guides: {},
  keep: (tool, guide) => set((state) => ({ guides: { ...state.guides, [tool]: guide } })),
  forget: () => set({ guides: {} }),
}));

/** The guide the program gave for `tool`, if it has given one. */
export const useKnownGuide = (tool: ToolKind): ConfigGuide | undefined => useStore(guideStore, (state) => state.guides[tool]);
