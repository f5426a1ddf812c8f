import { cleanup, configure } from "@testing-library/react";
import { afterEach, expect } from "vitest";
import { controlNameFaults } from "./controlNames";
import { i18n, loadTranslations, supportedLanguages, translationNamespaces } from "../i18n";

// The page loads the texts of a language or a screen with it; the tests have every one at hand.
await loadTranslations(translationNamespaces);
await i18n.loadLanguages([...supportedLanguages]);

// A find or waitFor ends on what it waits for; its time limit only ends a wait for what never
// comes, and is wide so that a busy machine does not reach it.
configure({ asyncUtilTimeout: 20_000 });

afterEach(() => {
  if (typeof window === "undefined") return; // a test of the build, not of the page
  // Every control any test left drawn has a name that begins with the text it shows and never
  // comes from its tooltip.
  const faults = controlNameFaults();
  cleanup();
  delete window.__QO_SHELL__;
  window.localStorage.clear();
  expect(faults).toEqual([]);
});
