import { lazy, type ComponentType, type LazyExoticComponent } from "react";
import { loadTranslations, type TranslationNamespace } from "../i18n";

/** A component whose code arrives in a chunk of its own, and which can be fetched before it is drawn. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any -- any props: the component keeps its own
export type LazyComponent<C extends ComponentType<any>> = LazyExoticComponent<C> & {
  /** Fetches the chunk and the translation namespaces; the same promise for every call. */
  preload: () => Promise<void>;
};

/** A thenable that hands its value over within the call to `then`, so nothing waits a turn for it. */
function settledNow<T>(value: T): Promise<T> {
  return { then: (fulfil: (value: T) => unknown) => fulfil(value) } as unknown as Promise<T>;
}

/**
 * A component whose code arrives in a chunk of its own the first time it is drawn or preloaded,
 * together with the translation namespaces it reads (loaded before it is drawn, so it never shows a
 * bare key). Once both have arrived it draws at once: a screen fetched ahead of time shows in the
 * frame of the click that opens it, with no waiting state between.
 */
// eslint-disable-next-line @typescript-eslint/no-explicit-any -- any props: the component keeps its own
export function lazyComponent<M extends Record<K, ComponentType<any>>, K extends keyof M>(
  load: () => Promise<M>,
  name: K,
  namespaces: readonly TranslationNamespace[] = [],
): LazyComponent<M[K]> {
  let loaded: M[K] | undefined;
  let loading: Promise<void> | undefined;
  const preload = () =>
    (loading ??= Promise.all([load(), loadTranslations(namespaces)]).then(([module]) => {
      loaded = module[name];
    }));
  const component = lazy<M[K]>(() =>
    loaded !== undefined ? settledNow({ default: loaded }) : preload().then(() => ({ default: loaded! })),
  );
  return Object.assign(component, { preload });
}
