import { lazy, type ComponentType, type LazyExoticComponent } from "react";
import { loadTranslations, type TranslationNamespace } from "../i18n";

/**
 * A component whose code arrives in a chunk of its own the first time it is drawn, together with
 * the translation namespaces it reads (loaded before it is drawn, so it never shows a bare key).
 */
// eslint-disable-next-line @typescript-eslint/no-explicit-any -- any props: the component keeps its own
export function lazyComponent<M extends Record<K, ComponentType<any>>, K extends keyof M>(
  load: () => Promise<M>,
  name: K,
  namespaces: readonly TranslationNamespace[] = [],
): LazyExoticComponent<M[K]> {
  return lazy(async () => {
    const [module] = await Promise.all([load(), loadTranslations(namespaces)]);
    return { default: module[name] };
  });
}
