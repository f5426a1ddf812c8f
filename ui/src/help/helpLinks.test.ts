import { describe, expect, it } from "vitest";
import { HELP_SECTIONS, section } from "../test/helpFixtures";
import {
  chooseHelpSection,
  classifyDocLink,
  filterSectionTree,
  flattenSections,
  helpLanguage,
  helpUrlTransform,
  parseStepLink,
  stripTitleHeading,
  withLowerCaseScheme,
} from "./helpLinks";
import { sectionCandidates } from "./sectionChoice";

describe("help links", () => {
  it.each([
    ["wizard://verify/", { kind: "step", step: "verify" }],
    ["  wizard://done//  ", { kind: "step", step: "done" }],
    ["#step:diagnose", { kind: "step", step: "diagnose" }],
    ["wizard://Verify", { kind: "unsupported" }],
    ["wizard://", { kind: "unsupported" }],
    ["#step:finish", { kind: "unsupported" }],
    ["HTTPS://example.com/Path", { kind: "external", url: "HTTPS://example.com/Path" }],
    [" http://example.com ", { kind: "external", url: "http://example.com" }],
    ["faq", { kind: "section", id: "faq" }],
    ["faq.md", { kind: "section", id: "faq" }],
    ["./faq.md#x", { kind: "section", id: "faq" }],
    ["faq.md?y", { kind: "section", id: "faq" }],
    ["install-node.md", { kind: "section", id: "install-node" }],
    ["#top", { kind: "unsupported" }],
    ["#user-content-fn-1", { kind: "unsupported" }],
    ["mailto:it@example.com", { kind: "unsupported" }],
    ["file:///etc/passwd", { kind: "unsupported" }],
    ["missing.md", { kind: "unsupported" }],
    ["", { kind: "unsupported" }],
  ])("%j is classified as %j", (address, target) => {
    expect(classifyDocLink(address, HELP_SECTIONS)).toEqual(target);
  });

  it("parseStepLink accepts only the seven step ids, exactly", () => {
    expect(["welcome", "env_check", "install", "configure", "verify", "diagnose", "done"].map((step) => parseStepLink(`wizard://${step}`))).toEqual([
      "welcome", "env_check", "install", "configure", "verify", "diagnose", "done",
    ]);
    expect(parseStepLink("verify")).toBeUndefined();
    expect(parseStepLink("wizard://env-check")).toBeUndefined();
  });

  it.each([
    ["wizard://verify/", "wizard://verify/"],
    ["#step:done", "#step:done"],
    ["javascript:alert(1)", ""],
    ["wizard://Verify", ""],
    ["file:///etc/passwd", ""],
    ["HTTPS://example.com", "HTTPS://example.com"],
    ["mailto:it@example.com", "mailto:it@example.com"],
    ["faq.md#x", "faq.md#x"],
    ["./a:b", "./a:b"],
  ])("the address filter turns %j into %j", (address, result) => {
    expect(helpUrlTransform(address)).toBe(result);
  });

  it("opens web addresses with a lower-case scheme and the rest as written", () => {
    expect(withLowerCaseScheme("HTTPS://Example.com/A?B=C")).toBe("https://Example.com/A?B=C");
    expect(withLowerCaseScheme("Http://x")).toBe("http://x");
    expect(withLowerCaseScheme("https://x")).toBe("https://x");
  });
});

describe("help pages", () => {
  it.each([
    ["# Install\nBody", "Install", "Body"],
    ["#   Install  \r\nBody", " Install ", "Body"],
    ["# Install", "Install", ""],
    ["## Install\nBody", "Install", "## Install\nBody"],
    ["\n# Install\nBody", "Install", "\n# Install\nBody"],
    ["# Other\nBody", "Install", "# Other\nBody"],
    ["#Install\nBody", "Install", "#Install\nBody"],
  ])("stripTitleHeading(%j, %j) gives %j", (markdown, title, result) => {
    expect(stripTitleHeading(markdown, title)).toBe(result);
  });

  it("chooses the first candidate the index has, then overview, then the first section in pre-order", () => {
    expect(flattenSections(HELP_SECTIONS).map((item) => item.id)).toEqual([
      "overview", "env-check", "install", "install-node", "one-click", "verify", "diagnose", "faq",
    ]);
    expect(chooseHelpSection(HELP_SECTIONS, [null, "gone", "one-click", "faq"])).toBe("one-click");
    expect(chooseHelpSection(HELP_SECTIONS, [null, ""])).toBe("overview");
    const noOverview = [section("a", null, [section("a1")]), section("b")];
    expect(chooseHelpSection(noOverview, ["gone"])).toBe("a");
    expect(chooseHelpSection([], ["a"])).toBeUndefined();
  });

  it("helpLanguage is English only for an English interface", () => {
    expect(["zh-CN", "ZH_tw", "en", "EN-us", "fr", ""].map(helpLanguage)).toEqual(["zh-CN", "zh-CN", "en", "en", "zh-CN", "zh-CN"]);
  });
});

describe("searching the topics", () => {
  const pages: Record<string, string> = { "one-click": "The button runs npm install -g for you." };
  const pageText = (id: string) => pages[id];
  const ids = (sections: readonly { id: string; children: readonly unknown[] }[]): unknown =>
    sections.map((item) => (item.children.length > 0 ? [item.id, ids(item.children as never)] : item.id));

  it("finds a word of an opened page but not of a page never opened", () => {
    expect(ids(filterSectionTree(HELP_SECTIONS, "  NPM ", pageText))).toEqual([["install", ["one-click"]]]);
    expect(filterSectionTree(HELP_SECTIONS, "npm", () => undefined)).toEqual([]);
  });

  it("a matching parent keeps only its matching children; a blank query keeps the tree", () => {
    expect(ids(filterSectionTree(HELP_SECTIONS, "title of install", pageText))).toEqual([["install", ["install-node"]]]);
    expect(ids(filterSectionTree(HELP_SECTIONS, "title of install-", pageText))).toEqual([["install", ["install-node"]]]);
    const parentOnly = [section("parent", null, [section("child")], "Setup guide")];
    expect(ids(filterSectionTree(parentOnly, "guide", pageText))).toEqual(["parent"]);
    expect(filterSectionTree(HELP_SECTIONS, "  ", pageText)).toBe(HELP_SECTIONS);
  });
});

describe("which section the panel shows", () => {
  const base = { lang: "en", requestId: 1, requestedId: null, stepSectionId: "install-node", selected: { en: "faq", "zh-CN": "verify" } };

  it.each([
    ["opened from the header", { acted: null }, [null, "install-node", "faq"]],
    ["opened through a help link", { acted: null, requestedId: "one-click" }, ["one-click", "install-node", "faq"]],
    ["a help link while open", { acted: { lang: "en", requestId: 0 }, requestedId: "one-click" }, ["one-click", "faq", "install-node"]],
    ["a language switch while open", { acted: { lang: "zh-CN", requestId: 1 } }, ["verify", "faq", "install-node"]],
  ])("%s", (_case, change, candidates) => {
    expect(sectionCandidates({ ...base, ...change })).toEqual(candidates);
  });
});
