import { afterEach, describe, expect, it, vi } from "vitest";
import { i18n, lookup, lookupOr } from "./index";
import { LANGUAGE_STORAGE_KEY, SWITCHING_ATTRIBUTE, applyLanguage, initialLanguage, normalizeLanguage } from "./language";

afterEach(async () => {
  vi.restoreAllMocks();
  await i18n.changeLanguage("zh-CN");
});

// Notes every language switch begun from now on: `settled()` answers once all of them are
// complete, and with them what applyLanguage does when its switch is complete.
function recordSwitches() {
  const switches: Array<Promise<unknown>> = [];
  const changeLanguage = i18n.changeLanguage.bind(i18n);
  vi.spyOn(i18n, "changeLanguage").mockImplementation((...args) => {
    const done = changeLanguage(...args);
    switches.push(done);
    return done;
  });
  return { settled: () => Promise.all(switches) };
}

function webViewLanguage(language: string) {
  vi.spyOn(window.navigator, "language", "get").mockReturnValue(language);
}

describe("normalizeLanguage", () => {
  it.each([
    [undefined, null],
    [null, null],
    ["", null],
    ["zh", "zh-CN"],
    ["ZH-tw", "zh-CN"],
    ["en", "en"],
    ["EN-GB", "en"],
    ["fr-FR", null],
  ])("%j gives %j", (input, expected) => expect(normalizeLanguage(input)).toBe(expected));
});

describe("initialLanguage", () => {
  it.each([
    ["nothing stored, hint en", null, "en", "zh-CN", "en"],
    ["nothing stored, no hint, web view English", null, "", "en-US", "en"],
    ["nothing stored, no hint, web view French", null, "", "fr-FR", "zh-CN"],
    ["stored en wins over the hint", "en", "zh-CN", "zh-CN", "en"],
    ["stored capitals with a region", "EN-GB", "zh-CN", "zh-CN", "en"],
    ["an unusable stored value is skipped", "klingon", "en", "zh-CN", "en"],
  ])("%s", (_name, stored, hint, webView, expected) => {
    if (stored !== null) window.localStorage.setItem(LANGUAGE_STORAGE_KEY, stored);
    webViewLanguage(webView);
    expect(initialLanguage(hint)).toBe(expected);
  });
});

describe("applyLanguage", () => {
  it("stores the choice, switches the texts and then the document's language", async () => {
    window.localStorage.setItem(LANGUAGE_STORAGE_KEY, "EN-GB");
    const switches = recordSwitches();
    applyLanguage("en");
    expect(window.localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe("en");
    await switches.settled();
    expect(document.documentElement.lang).toBe("en");
    expect(i18n.t("app.name")).toBe("Quorvalent Onboarding");
  });

  it("ends in the language of the last of two quick switches", async () => {
    const switches = recordSwitches();
    applyLanguage("en");
    applyLanguage("zh-CN");
    // The document says a switch is on its way until the last one is complete.
    expect(document.documentElement.getAttribute(SWITCHING_ATTRIBUTE)).toBe("zh-CN");
    await switches.settled();
    expect(document.documentElement.hasAttribute(SWITCHING_ATTRIBUTE)).toBe(false);
    expect(i18n.language).toBe("zh-CN");
    expect(document.documentElement.lang).toBe("zh-CN");
    expect(window.localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe("zh-CN");
  });
});

describe("the marker of a switch on its way", () => {
  // Each switch of the texts completes (or fails) when the test says: `settle` answers once what
  // applyLanguage does at that has been done.
  function heldSwitches() {
    const held: Array<{ settle: (ok: boolean) => Promise<unknown> }> = [];
    vi.spyOn(i18n, "changeLanguage").mockImplementation(() => {
      let end: (ok: boolean) => void = () => {};
      const promise = new Promise<typeof i18n.t>((resolve, reject) => {
        end = (ok) => (ok ? resolve(i18n.t) : reject(new Error("not loaded")));
      });
      held.push({
        settle: (ok) => {
          end(ok);
          return promise.then(
            () => undefined,
            () => undefined,
          );
        },
      });
      return promise;
    });
    return held;
  }
  const marker = () => document.documentElement.getAttribute(SWITCHING_ATTRIBUTE);

  it.each([
    ["completes", true],
    ["fails", false],
  ])("stays while a later switch is on its way when an earlier one %s, and goes with the later one", async (_, ok) => {
    const held = heldSwitches();
    applyLanguage("en");
    applyLanguage("zh-CN");
    await held[0]!.settle(ok);
    expect(marker()).toBe("zh-CN");
    await held[1]!.settle(true);
    expect(marker()).toBeNull();
    expect(document.documentElement.lang).toBe("zh-CN");
  });
});

describe("lookup", () => {
  it("falls back to Chinese, then to the key without its namespace", async () => {
    i18n.addResource("zh-CN", "checks", "only.chinese", "只有中文");
    await i18n.changeLanguage("en");
    expect(lookup(i18n.t, "checks:only.chinese")).toBe("只有中文");
    expect(lookup(i18n.t, "checks:not.there")).toBe("not.there");
    i18n.removeResourceBundle("zh-CN", "checks");
    i18n.addResourceBundle("zh-CN", "checks", {});
  });

  it("treats a key that names a whole area as missing", async () => {
    await i18n.changeLanguage("en");
    expect(lookup(i18n.t, "checks:screen")).toBe("screen");
    expect(lookupOr(i18n.t, "checks:screen.details", {}, "fallback")).toBe("fallback");
  });

  it("leaves a placeholder without a value as written", async () => {
    await i18n.changeLanguage("en");
    expect(lookup(i18n.t, "app.version")).toBe("Version {{version}}");
    expect(lookup(i18n.t, "app.version", { version: "0.1.0" })).toBe("Version 0.1.0");
  });
});
