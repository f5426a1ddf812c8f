import type { DocPage, DocSection, DocsIndex, WizardStep } from "../bridge/types";

export function section(id: string, wizardStep: WizardStep | null = null, children: DocSection[] = [], title = `Title of ${id}`): DocSection {
  return { id, title, path: `${id}.md`, lang: "en", wizardStep, children };
}

/** A small help index: a parent with children, step-tagged sections and an FAQ. */
export const HELP_SECTIONS: DocSection[] = [
  section("overview"),
  section("env-check", "env_check"),
  section("install", null, [section("install-node", "install"), section("one-click")]),
  section("verify", "verify"),
  section("diagnose", "diagnose"),
  section("faq"),
];

export function docsIndex(sections: DocSection[] = HELP_SECTIONS, source: DocsIndex["source"] = "bundled"): DocsIndex {
  return { sections, fetchedAt: "2026-01-01T00:00:00Z", source };
}

export function docPage(id: string, markdown: string, lang = "en", source: DocPage["source"] = "bundled"): DocPage {
  return { id, title: `Title of ${id}`, lang, markdown, source, fetchedAt: "2026-01-01T00:00:00Z" };
}
