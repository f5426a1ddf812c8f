import { i18n, type Language } from "./index";

/** Where the page keeps the chosen language: its only stored value. */
export const LANGUAGE_STORAGE_KEY = "quorvalent-onboarding.lang";

export function normalizeLanguage(value: string | null | undefined): Language | null {
  if (!value) return null;
  const lower = value.toLowerCase();
  if (lower.startsWith("zh")) return "zh-CN";
  if (lower.startsWith("en")) return "en";
  return null;
}

function storedLanguage(): string | null {
  try {
    return window.localStorage.getItem(LANGUAGE_STORAGE_KEY);
  } catch {
    return null;
  }
}

function webViewLanguage(): string | null {
  return typeof navigator === "undefined" ? null : navigator.language || null;
}

/** The stored choice, else the installer's or system hint, else the web view's language, else Chinese. */
export function initialLanguage(localeHint: string | null | undefined): Language {
  return (
    normalizeLanguage(storedLanguage()) ??
    normalizeLanguage(localeHint) ??
    normalizeLanguage(webViewLanguage()) ??
    "zh-CN"
  );
}

/** Set on the document while a switch is on its way: names the language it switches to. */
export const SWITCHING_ATTRIBUTE = "data-lang-switching";

let switchCount = 0;

/**
 * Stores the choice, switches the texts and, once the switch is complete, sets
 * the document's language. Returns before the switch is complete; of two quick
 * switches the last one wins. While a switch is on its way the document says so.
 */
export function applyLanguage(language: Language): void {
  try {
    window.localStorage.setItem(LANGUAGE_STORAGE_KEY, language);
  } catch {
    // Without storage the choice lasts for this run only.
  }
  const mine = ++switchCount;
  const root = document.documentElement;
  root.setAttribute(SWITCHING_ATTRIBUTE, language);
  const done = () => {
    if (mine !== switchCount) return;
    root.removeAttribute(SWITCHING_ATTRIBUTE);
  };
  void i18n.changeLanguage(language).then(() => {
    if (mine === switchCount) root.lang = language;
    done();
  }, done);
}

/** The language button's target: English from Chinese, Chinese from anything else. */
export function otherLanguage(current: string | undefined): Language {
  return current?.startsWith("zh") ? "en" : "zh-CN";
}
