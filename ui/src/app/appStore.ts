import { useStore } from "zustand";
import { createStore } from "zustand/vanilla";
import { api } from "../bridge/api";
import { normalizeError } from "../bridge/errors";
import type { AppConfig, AppInfo } from "../bridge/types";

export interface AppState {
  info: AppInfo | null;
  config: AppConfig | null;
  loading: boolean;
  error: string | null;
  bootstrap: () => Promise<void>;
}

/** The application information and the company settings, loaded once per page load. */
export const appStore = createStore<AppState>()((set) => ({
  info: null,
  config: null,
  loading: false,
  error: null,
  bootstrap: async () => {
    set({ loading: true, error: null });
    try {
      // Both calls go out at once; their answers are applied together.
      const [info, config] = await Promise.all([api.getAppInfo(), api.getAppConfig()]);
      set({ info, config, loading: false });
    } catch (failure) {
      set({ loading: false, error: normalizeError(failure).message });
    }
  },
}));

export function useAppStore<T>(selector: (state: AppState) => T): T {
  return useStore(appStore, selector);
}

/** A telemetry endpoint counts as configured once the settings are loaded and name one. */
export function telemetryConfigured(config: AppConfig | null): boolean {
  const endpoint = config?.telemetry?.endpoint;
  return typeof endpoint === "string" && endpoint !== "";
}
