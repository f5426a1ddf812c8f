import i18next, { type BackendModule, type TFunction } from "i18next";
import { initReactI18next } from "react-i18next";

export const supportedLanguages = ["zh-CN", "en"] as const;
export type Language = (typeof supportedLanguages)[number];

/** The language the page starts in, and the fallback of every lookup. */
export const startLanguage: Language = "zh-CN";

export const translationNamespaces = ["common", "checks", "install", "guide", "verify", "diagnose", "help"] as const;
export type TranslationNamespace = (typeof translationNamespaces)[number];

type ResourceTree = { [name: string]: string | ResourceTree };

// One file per language and namespace: locales/<language>/<namespace>.json. The start language's
// shared texts come with the page's first script, since they are shown before anything else; every
// other file is a chunk of its own, loaded with the language or the screen that needs it.
const startTexts = import.meta.glob<ResourceTree>("./locales/zh-CN/common.json", { eager: true, import: "default" });
const laterTexts = import.meta.glob<ResourceTree>(["./locales/*/*.json", "!./locales/zh-CN/common.json"], {
  import: "default",
});

function textsFile(language: string, namespace: string): string {
  return `./locales/${language}/${namespace}.json`;
}

/** Reads the texts of one language and namespace from their chunk (none for an unknown pair). */
async function readTexts(language: string, namespace: string): Promise<ResourceTree> {
  const file = textsFile(language, namespace);
  const eager = startTexts[file];
  if (eager) return eager;
  const load = laterTexts[file];
  return load ? await load() : {};
}

const chunkBackend: BackendModule = {
  type: "backend",
  init() {},
  read(language, namespace, done) {
    readTexts(language, namespace).then(
      (texts) => done(null, texts),
      (failure: unknown) => done(failure instanceof Error ? failure : new Error(String(failure)), false),
    );
  },
};

export const i18n = i18next.createInstance();

void i18n
  .use(chunkBackend)
  .use(initReactI18next)
  .init({
    resources: { [startLanguage]: { common: startTexts[textsFile(startLanguage, "common")] ?? {} } },
    partialBundledLanguages: true,
    lng: startLanguage,
    fallbackLng: startLanguage,
    supportedLngs: [...supportedLanguages],
    load: "currentOnly",
    ns: ["common"],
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

/**
 * Loads the texts of the namespaces in the current language (and the fallback language), and in
 * every language loaded later. A screen's chunk waits for its namespaces before it is shown.
 */
export async function loadTranslations(namespaces: readonly TranslationNamespace[]): Promise<void> {
  await i18n.loadNamespaces([...namespaces]);
}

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
