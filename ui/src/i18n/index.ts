import i18next, { type TFunction } from "i18next";
import { initReactI18next } from "react-i18next";

export const supportedLanguages = ["zh-CN", "en"] as const;
export type Language = (typeof supportedLanguages)[number];

/** The language the page starts in, and the fallback of every lookup. */
export const startLanguage: Language = "zh-CN";

export const translationNamespaces = ["common", "checks", "install", "guide", "verify", "diagnose", "help"] as const;
export type TranslationNamespace = (typeof translationNamespaces)[number];

type ResourceTree = { [name: string]: string | ResourceTree };

// One file per language and namespace: locales/<language>/<namespace>.json.
const files = import.meta.glob<ResourceTree>("./locales/*/*.json", { eager: true, import: "default" });

function buildResources(): Record<Language, Record<TranslationNamespace, ResourceTree>> {
  const resources = {} as Record<Language, Record<TranslationNamespace, ResourceTree>>;
  for (const language of supportedLanguages) {
    resources[language] = {} as Record<TranslationNamespace, ResourceTree>;
    for (const namespace of translationNamespaces) {
      resources[language][namespace] = files[`./locales/${language}/${namespace}.json`] ?? {};
    }
  }
  return resources;
}

export const translationResources = buildResources();

export const i18n = i18next.createInstance();

void i18n.use(initReactI18next).init({
  resources: translationResources,
  lng: startLanguage,
  fallbackLng: startLanguage,
  supportedLngs: [...supportedLanguages],
  load: "currentOnly",
  ns: [...translationNamespaces],
  defaultNS: "common",
  initAsync: false,
  returnNull: false,
  // Texts always reach the document as plain text, never as markup.
  interpolation: { escapeValue: false, skipOnVariables: true },
  // A placeholder without a value stays in the text as written.
  missingInterpolationHandler: (_text: string, match: RegExpExecArray) => match[0],
  // A key that names a whole area (a code the page does not know can do that)
  // has no text: it reads as missing, never as the facility's own notice.
  returnedObjectHandler: (key: string, _value: unknown, options: { defaultValue?: unknown }) =>
    typeof options?.defaultValue === "string" ? options.defaultValue : key,
  react: { useSuspense: false },
});

export type Translate = TFunction;

/** What a placeholder shows when its value can be absent, such as the exit code of a program that never exited. */
export const ABSENT_VALUE = "—";

// Marks a missing key in `lookupOr`; no text in the resources can equal it.
const MISSING = "\u0000missing\u0000";

/**
 * The text of `key` filled with `values`, or `fallback` unchanged when neither
 * the current nor the fallback language has the key. Values go in through
 * `replace`, so parameters that came from the back end can never act as lookup
 * options.
 */
export function lookupOr(t: Translate, key: string, values: Record<string, unknown>, fallback: string): string {
  const text = t(key, { replace: values, defaultValue: MISSING }) as string;
  return text === MISSING ? fallback : text;
}

/** The text of `key` filled with `values` (a missing key gives the key without its namespace). */
export function lookup(t: Translate, key: string, values: Record<string, unknown> = {}): string {
  return t(key, { replace: values }) as string;
}
