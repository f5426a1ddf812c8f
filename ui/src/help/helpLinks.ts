import { defaultUrlTransform } from "react-markdown";
import { wizardSteps, type DocSection, type WizardStep } from "../bridge/types";

export type HelpLanguage = "zh-CN" | "en";

/** What a link in a help page points to. */
export type DocLinkTarget =
  | { kind: "step"; step: WizardStep }
  | { kind: "section"; id: string }
  | { kind: "external"; url: string }
  | { kind: "unsupported" };

/** The documents' language for an interface language; Chinese unless the language is English. */
export function helpLanguage(language: string): HelpLanguage {
  const lower = language.toLowerCase();
  if (lower.startsWith("zh")) return "zh-CN";
  if (lower.startsWith("en")) return "en";
  return "zh-CN";
}

/**
 * The page less its first line when that line is the title as a level-one heading; the panel
 * shows the title above the page already. Only the very first line counts.
 */
export function stripTitleHeading(markdown: string, title: string): string {
  const end = markdown.indexOf("\n");
  const first = (end < 0 ? markdown : markdown.slice(0, end)).trim();
  const heading = /^#[ \t](.*)$/.exec(first);
  if (!heading || heading[1]!.trim() !== title.trim()) return markdown;
  return end < 0 ? "" : markdown.slice(end + 1);
}

/** Every section of the tree, a section before its children and its children before its next sibling. */
export function flattenSections(sections: readonly DocSection[]): DocSection[] {
  return sections.flatMap((section) => [section, ...flattenSections(section.children)]);
}

export function findSectionById(sections: readonly DocSection[], id: string | null | undefined): DocSection | undefined {
  if (!id) return undefined;
  return flattenSections(sections).find((section) => section.id === id);
}

export function findSectionForStep(sections: readonly DocSection[], step: WizardStep): DocSection | undefined {
  return flattenSections(sections).find((section) => section.wizardStep === step);
}

/** The first candidate the index has, else "overview", else the first section. */
export function chooseHelpSection(
  sections: readonly DocSection[],
  candidates: ReadonlyArray<string | null | undefined>,
): string | undefined {
  for (const candidate of candidates) {
    const section = findSectionById(sections, candidate);
    if (section) return section.id;
  }
  return findSectionById(sections, "overview")?.id ?? flattenSections(sections)[0]?.id;
}

export function matchesHelpQuery(text: string, query: string): boolean {
  const needle = query.trim().toLocaleLowerCase();
  return needle === "" || text.toLocaleLowerCase().includes(needle);
}

/**
 * The tree less the sections that do not match: a section stays when its title or its loaded
 * page matches, or when one of its children stays, and then carries only the children that stay.
 */
export function filterSectionTree(
  sections: readonly DocSection[],
  query: string,
  pageText: (id: string) => string | undefined,
): readonly DocSection[] {
  if (query.trim() === "") return sections;
  const filter = (list: readonly DocSection[]): DocSection[] =>
    list.flatMap((section) => {
      const children = filter(section.children);
      const text = pageText(section.id);
      const keep =
        matchesHelpQuery(section.title, query) || (text !== undefined && matchesHelpQuery(text, query)) || children.length > 0;
      return keep ? [{ ...section, children }] : [];
    });
  return filter(sections);
}

const STEP_LINK_PREFIXES = ["wizard://", "#step:"];

/** The step a "wizard://<step>" or "#step:<step>" address names, trailing slashes allowed. */
export function parseStepLink(address: string): WizardStep | undefined {
  const trimmed = address.trim();
  const prefix = STEP_LINK_PREFIXES.find((candidate) => trimmed.startsWith(candidate));
  if (prefix === undefined) return undefined;
  const step = trimmed.slice(prefix.length).replace(/\/+$/, "");
  return wizardSteps.find((id) => id === step);
}

export function classifyDocLink(address: string | null | undefined, sections: readonly DocSection[]): DocLinkTarget {
  if (!address) return { kind: "unsupported" };
  const step = parseStepLink(address);
  if (step !== undefined) return { kind: "step", step };
  const trimmed = address.trim();
  if (/^https?:\/\//i.test(trimmed)) return { kind: "external", url: trimmed };

  const target = trimmed.replace(/^\.\//, "").split("#")[0]!.split("?")[0]!;
  if (target !== "") {
    const section = flattenSections(sections).find((candidate) => candidate.id === target || candidate.path === target);
    if (section) return { kind: "section", id: section.id };
  }
  return { kind: "unsupported" };
}

/** Step links pass as written; every other address goes through the renderer's safe filter. */
export function helpUrlTransform(address: string): string {
  return parseStepLink(address) !== undefined ? address : defaultUrlTransform(address);
}

/** The address with its scheme in lower case, the form the opener accepts ("HTTPS://x" → "https://x"). */
export function withLowerCaseScheme(address: string): string {
  return address.replace(/^[a-z][a-z0-9+.-]*:/i, (scheme) => scheme.toLowerCase());
}
