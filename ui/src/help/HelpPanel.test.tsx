import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { isStepReachable } from "../app/steps";
import { useWizardStore, wizardStore } from "../app/wizardStore";
import type { DocPage, DocSection } from "../bridge/types";
import { i18n } from "../i18n";
import { docPage, docsIndex, HELP_SECTIONS, section } from "../test/helpFixtures";
import { deferred, installShell, type Handler } from "../test/shellStub";
import { docsStore } from "./docsStore";
import { HelpPanel } from "./HelpPanel";

const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));

// The panel as the shell shows it: created when help opens, discarded when it closes.
function HelpColumn() {
  const { helpOpen, step, helpSectionId, helpRequestId, furthestStep } = useWizardStore((state) => state);
  if (!helpOpen) return null;
  const { goTo, closeHelp } = wizardStore.getState();
  return (
    <HelpPanel
      step={step}
      requestedSectionId={helpSectionId}
      requestId={helpRequestId}
      canGoTo={(target) => isStepReachable(target, furthestStep)}
      onGoToStep={goTo}
      onClose={closeHelp}
    />
  );
}

interface Docs {
  indexes?: Partial<Record<string, DocSection[]>>;
  pages?: Record<string, string>;
  extra?: Record<string, Handler>;
}

/** A documents back end answering from the given indexes (by language) and page texts (by id). */
function docsBackend({ indexes = { en: HELP_SECTIONS, "zh-CN": HELP_SECTIONS }, pages = {}, extra = {} }: Docs = {}) {
  return installShell({
    fetch_docs_index: (args) => {
      const sections = indexes[String(args.lang)];
      if (!sections) throw { code: "serde", message: "serialization error: bad index", params: {} };
      return docsIndex(sections);
    },
    fetch_doc_page: (args): DocPage => docPage(String(args.id), pages[String(args.id)] ?? `Body of ${args.id}`, String(args.lang), "remote"),
    open_external: () => null,
    ...extra,
  });
}

async function openHelp(sectionId: string | null = null) {
  act(() => wizardStore.getState().openHelp(sectionId));
  await settle();
}

const shownId = () => screen.queryByRole("article")?.getAttribute("data-section-id") ?? null;
const article = () => screen.getByRole("article");

beforeEach(async () => {
  await i18n.changeLanguage("en");
  wizardStore.getState().reset();
  docsStore.getState().reset();
});

afterEach(async () => {
  await i18n.changeLanguage("zh-CN");
});

describe("HelpPanel chooses its section", () => {
  it("from the header it shows the current step's section even after another was read; a help link shows its own", async () => {
    docsBackend();
    docsStore.getState().select("en", "faq");
    wizardStore.setState({ step: "install", furthestStep: "install" });
    render(<HelpColumn />);

    await openHelp();
    expect(shownId()).toBe("install-node");
    expect(screen.getByRole("heading", { name: "Title of install-node" }).id).toBe("help-page-title");
    expect(screen.getByTestId("help-source").getAttribute("data-source")).toBe("remote");
    expect(screen.getByTestId("help-source").textContent).toBe("Online");

    await openHelp("one-click");
    expect(shownId()).toBe("one-click");
    act(() => wizardStore.getState().goTo("configure"));
    await settle();
    expect(shownId()).toBe("one-click");
    await openHelp("one-click");
    expect(shownId()).toBe("one-click");

    // Closed and opened again from the header: a fresh panel, the current step's section.
    act(() => wizardStore.getState().closeHelp());
    act(() => wizardStore.getState().goTo("verify"));
    await openHelp();
    expect(shownId()).toBe("verify");
  });

  it("a language switch keeps the section when the other index has it, else falls back in order", async () => {
    const zhWithoutVerify = HELP_SECTIONS.filter((item) => item.id !== "verify");
    const shell = docsBackend({ indexes: { en: HELP_SECTIONS, "zh-CN": zhWithoutVerify } });
    wizardStore.setState({ step: "configure", furthestStep: "configure" });
    render(<HelpColumn />);
    await openHelp("verify");
    expect(shownId()).toBe("verify");

    await act(async () => void (await i18n.changeLanguage("zh-CN")));
    await settle();
    expect(screen.getByTestId("help-panel-content").getAttribute("data-lang")).toBe("zh-CN");
    expect(shownId()).toBe("overview");

    // Back in English the section read in Chinese stays.
    docsStore.getState().select("zh-CN", "faq");
    await act(async () => void (await i18n.changeLanguage("en")));
    await settle();
    expect(shownId()).toBe("faq");
    // Each index and page was fetched once per language.
    expect(shell.calls.filter((call) => call.cmd === "fetch_docs_index").map((call) => call.args.lang)).toEqual(["en", "zh-CN"]);
  });

  it("an index without overview or a step section shows its first section; an empty one shows no article", async () => {
    docsBackend({ indexes: { en: [section("parent", null, [section("child")]), section("second")] } });
    render(<HelpColumn />);
    await openHelp();
    expect(shownId()).toBe("parent");

    act(() => wizardStore.getState().closeHelp());
    docsStore.getState().reset();
    docsBackend({ indexes: { en: [] } });
    await openHelp();
    expect(screen.queryByRole("article")).toBeNull();
    expect(screen.getByTestId("help-content").textContent).toBe("No help topics are available.");
    expect(screen.getByTestId("help-tree-empty").textContent).toBe("No help topics are available.");
  });

  it("an index that fails shows the error with a retry; the retry loads it and a section is chosen", async () => {
    let failing = true;
    const shell = docsBackend({
      extra: {
        fetch_docs_index: () => {
          if (failing) throw { code: "network", message: "network error: connect", params: {} };
          return docsIndex();
        },
      },
    });
    render(<HelpColumn />);
    await openHelp("faq");

    const alert = screen.getByRole("alert");
    expect(within(alert).getByText("Help could not be loaded")).toBeTruthy();
    expect(alert.textContent).toContain("Network request failed.");
    expect(screen.queryByTestId("help-tree")).toBeNull();
    expect(screen.getByTestId("help-search")).toBeTruthy();

    failing = false;
    fireEvent.click(within(alert).getByRole("button", { name: "Retry" }));
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByTestId("help-tree")).toBeTruthy();
    expect(shownId()).toBe("faq");
    expect(shell.calls.filter((call) => call.cmd === "fetch_docs_index")).toHaveLength(2);
  });

  it("a page that fails keeps its heading and offers a retry; other sections stay selectable", async () => {
    let failing = true;
    docsBackend({
      extra: {
        fetch_doc_page: (args) => {
          if (failing && args.id === "faq") throw { code: "http", message: "http 404 from x", params: { status: "404", url: "x" } };
          return docPage(String(args.id), "Answers");
        },
      },
    });
    render(<HelpColumn />);
    await openHelp("faq");
    expect(within(article()).getByRole("heading").textContent).toBe("Title of faq");
    expect(within(article()).getByRole("alert").textContent).toContain("Server returned HTTP 404.");

    failing = false;
    fireEvent.click(within(article()).getByRole("button", { name: "Retry" }));
    await settle();
    expect(within(article()).queryByRole("alert")).toBeNull();
    expect(screen.getByTestId("help-markdown").textContent).toBe("Answers");

    fireEvent.click(screen.getByRole("button", { name: /^Title of verify\b/ }));
    await settle();
    expect(shownId()).toBe("verify");
    expect(screen.getByRole("button", { name: /^Title of verify\b/ }).getAttribute("aria-current")).toBe("page");
  });
});

describe("HelpPanel search and tree", () => {
  it("finds a word of an opened page, not one of a page never opened; the toggle rests while searching", async () => {
    docsBackend({ pages: { "one-click": "The button runs **npm install -g**." } });
    render(<HelpColumn />);
    await openHelp("one-click");
    const search = screen.getByTestId("help-search");
    const toggle = screen.getByTestId("help-tree-toggle") as HTMLButtonElement;
    expect(toggle.getAttribute("aria-expanded")).toBe("true");

    fireEvent.click(toggle);
    expect(screen.queryByTestId("help-tree")).toBeNull();
    expect(toggle.textContent).toBe("Show topics");

    fireEvent.change(search, { target: { value: "npm" } });
    expect(toggle.disabled).toBe(true);
    const tree = screen.getByTestId("help-tree");
    expect(Array.from(tree.querySelectorAll("[data-section-id]")).map((item) => item.getAttribute("data-section-id"))).toEqual([
      "install",
      "one-click",
    ]);

    fireEvent.change(search, { target: { value: " Body of verify " } });
    expect(screen.getByTestId("help-tree-empty").textContent).toBe("No topics match “Body of verify”");
  });
});

describe("MarkdownView inside the panel", () => {
  const PAGE = [
    "# Title of faq",
    "",
    "[Verify now](wizard://verify/) · [the FAQ](./faq.md#x) · [vendor](HTTPS://Example.com/Docs) · [mail](mailto:it@example.com)",
    "· [script](javascript:alert(1)) · [note][^1]",
    "",
    "<script>window.__pwned = true</script>",
    "",
    '<button onclick="go()">Press</button>',
    "",
    "| a | b |",
    "|:-:|---|",
    "| x | y |",
    "",
    "> | c |",
    "> |---|",
    "> | z |",
    "",
    "- [x] done",
    "",
    "[^1]: A footnote.",
  ].join("\n");

  it("renders each link by its kind and skips raw HTML", async () => {
    const opened = deferred<null>();
    const shell = docsBackend({ pages: { faq: PAGE }, extra: { open_external: () => opened.promise } });
    wizardStore.setState({ step: "install", furthestStep: "install" });
    render(<HelpColumn />);
    await openHelp("faq");
    const view = screen.getByTestId("help-markdown");

    // The title heading is the article's own; the page's copy of it is dropped.
    expect(within(article()).getAllByText("Title of faq")).toHaveLength(1);
    expect(view.querySelector("script, button:not(.doc-link), a")).toBeNull();
    expect(view.querySelector(".markdown__table-box > table")).toBeTruthy();
    // Tables are told apart by their number on the page, a nested one too.
    expect([...view.querySelectorAll(".markdown__table-box")].map((box) => box.getAttribute("aria-label"))).toEqual(["Table 1", "Table 2"]);
    expect(view.querySelector("th")!.getAttribute("style")).toBeNull();
    expect((view.querySelector("li input[type=checkbox]") as HTMLInputElement).disabled).toBe(true);

    const link = (text: string) => within(view).getByText(text).closest("[data-link-kind]")!;
    expect(["Verify now", "the FAQ", "vendor", "mail", "script", "1"].map((text) => link(text).getAttribute("data-link-kind"))).toEqual([
      "step", "section", "external", "unsupported", "unsupported", "unsupported",
    ]);
    expect(link("mail").tagName).toBe("SPAN");
    expect(link("mail").getAttribute("title")).toBe("This link cannot be opened from here");
    expect(link("Verify now").getAttribute("title")).toBe("Jump to the “Verify” step");
    expect(link("vendor").getAttribute("title")).toBe("HTTPS://Example.com/Docs");

    fireEvent.click(link("vendor"));
    expect(shell.calls.filter((call) => call.cmd === "open_external").map((call) => call.args)).toEqual([
      { url: "https://Example.com/Docs" },
    ]);
    await act(async () => opened.reject({ code: "other", message: "refused", params: {} }));
    expect(link("vendor").getAttribute("title")).toBe("Could not open link: HTTPS://Example.com/Docs");

    // A step link jumps even past the furthest step reached.
    fireEvent.click(link("Verify now"));
    expect(wizardStore.getState().step).toBe("verify");
    fireEvent.click(link("the FAQ"));
    expect(docsStore.getState().selected.en).toBe("faq");
  });

  it("the go-to-step button waits until the wizard has reached the step; diagnose leads to verify", async () => {
    docsBackend();
    wizardStore.setState({ step: "install", furthestStep: "install" });
    render(<HelpColumn />);
    await openHelp("diagnose");
    const button = screen.getByTestId("help-go-to-step") as HTMLButtonElement;
    expect(button.textContent).toBe("Go to this step: Diagnose");
    expect(button.disabled).toBe(true);
    expect(button.title).toBe("Finish the earlier steps first — the wizard will bring you here.");

    act(() => wizardStore.setState({ furthestStep: "verify" }));
    expect(button.disabled).toBe(false);
    fireEvent.click(button);
    expect(wizardStore.getState().step).toBe("verify");
  });
});
