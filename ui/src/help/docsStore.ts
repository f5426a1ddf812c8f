import { useStore } from "zustand";
import { createStore } from "zustand/vanilla";
import { api } from "../bridge/api";
import { normalizeError, type ErrorRecord } from "../bridge/errors";
import type { DocPage, DocsIndex } from "../bridge/types";

/** One loaded (or loading, or failed) answer. */
export interface LoadEntry<T> {
  data: T | null;
  loading: boolean;
  error: ErrorRecord | null;
}

export interface LoadOptions {
  force?: boolean;
}

export interface DocsState {
  /** By help language. */
  index: Record<string, LoadEntry<DocsIndex>>;
  /** By page key: the language, "/" and the section id. */
  pages: Record<string, LoadEntry<DocPage>>;
  /** The section last selected, by help language. */
  selected: Record<string, string>;
  loadIndex: (lang: string, options?: LoadOptions) => Promise<DocsIndex | undefined>;
  loadPage: (lang: string, id: string, options?: LoadOptions) => Promise<DocPage | undefined>;
  select: (lang: string, id: string) => void;
  reset: () => void;
}

const NOTHING_LOADED: LoadEntry<never> = Object.freeze({ data: null, loading: false, error: null });

/** The entry under a key; a key never loaded reads as nothing loaded. */
export function entryOf<T>(entries: Record<string, LoadEntry<T>>, key: string): LoadEntry<T> {
  return entries[key] ?? NOTHING_LOADED;
}

export const pageKey = (lang: string, id: string) => `${lang}/${id}`;

type EntryField = "index" | "pages";

/**
 * The help documents of the page's lifetime, in memory only. Of overlapping loads of one key only
 * the latest request reaches the state; `reset` drops every answer still on its way.
 */
export const docsStore = createStore<DocsState>()((set, get) => {
  let requestCounter = 0;
  const latestRequest = new Map<string, number>();

  const patch = (field: EntryField, key: string, change: Partial<LoadEntry<unknown>>) =>
    set((state) => {
      const entries = state[field] as Record<string, LoadEntry<unknown>>;
      return { [field]: { ...entries, [key]: { ...entryOf(entries, key), ...change } } };
    });

  async function load<T>(
    field: EntryField,
    key: string,
    requestKey: string,
    force: boolean,
    fetch: () => Promise<T>,
  ): Promise<T | undefined> {
    const entry = entryOf(get()[field] as Record<string, LoadEntry<T>>, key);
    if (!force) {
      if (entry.data !== null) return entry.data;
      if (entry.loading) return undefined;
    }
    const request = ++requestCounter;
    latestRequest.set(requestKey, request);
    patch(field, key, { loading: true, error: null });
    const current = () => latestRequest.get(requestKey) === request;
    try {
      const answer = await fetch();
      if (!current()) return undefined;
      patch(field, key, { data: answer, loading: false, error: null });
      return answer;
    } catch (failure) {
      if (current()) patch(field, key, { loading: false, error: normalizeError(failure) });
      return undefined;
    }
  }

  return {
    index: {},
    pages: {},
    selected: {},
    loadIndex: (lang, { force = false } = {}) => load("index", lang, `index/${lang}`, force, () => api.fetchDocsIndex(lang)),
    loadPage: (lang, id, { force = false } = {}) => {
      const key = pageKey(lang, id);
      return load("pages", key, `page/${key}`, force, () => api.fetchDocPage(id, lang));
    },
    select: (lang, id) => {
      if (get().selected[lang] === id) return;
      set((state) => ({ selected: { ...state.selected, [lang]: id } }));
    },
    reset: () => {
      latestRequest.clear();
      set({ index: {}, pages: {}, selected: {} });
    },
  };
});

export function useDocsStore<T>(selector: (state: DocsState) => T): T {
  return useStore(docsStore, selector);
}
