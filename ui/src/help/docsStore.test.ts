import { beforeEach, describe, expect, it } from "vitest";
import type { DocPage, DocsIndex } from "../bridge/types";
import { docPage, docsIndex, section } from "../test/helpFixtures";
import { deferred, installShell } from "../test/shellStub";
import { docsStore, entryOf } from "./docsStore";

beforeEach(() => docsStore.getState().reset());

const fetches = (shell: { calls: Array<{ cmd: string; args: Record<string, unknown> }> }, cmd: string) =>
  shell.calls.filter((call) => call.cmd === cmd).map((call) => call.args);

describe("docsStore", () => {
  it("a plain load answers from cache and starts nothing while one is pending", async () => {
    const answer = deferred<DocsIndex>();
    const shell = installShell({ fetch_docs_index: () => answer.promise });
    const { loadIndex } = docsStore.getState();

    const first = loadIndex("en");
    expect(entryOf(docsStore.getState().index, "en")).toEqual({ data: null, loading: true, error: null });
    expect(await loadIndex("en")).toBeUndefined();
    answer.resolve(docsIndex());
    expect(await first).toEqual(docsIndex());
    expect(await loadIndex("en")).toEqual(docsIndex());
    expect(fetches(shell, "fetch_docs_index")).toEqual([{ lang: "en" }]);
  });

  it("of two loads of one key only the later request counts, even when it answers first", async () => {
    const older = deferred<DocPage>();
    const newer = deferred<DocPage>();
    const answers = [older, newer];
    const shell = installShell({ fetch_doc_page: () => answers.shift()!.promise });
    const { loadPage } = docsStore.getState();

    const plain = loadPage("en", "faq");
    const forced = loadPage("en", "faq", { force: true });
    newer.resolve(docPage("faq", "new"));
    expect(await forced).toEqual(docPage("faq", "new"));
    older.resolve(docPage("faq", "old"));
    expect(await plain).toBeUndefined();
    expect(entryOf(docsStore.getState().pages, "en/faq").data?.markdown).toBe("new");
    expect(fetches(shell, "fetch_doc_page")).toEqual([{ id: "faq", lang: "en" }, { id: "faq", lang: "en" }]);

    // A failure that a newer request overtook leaves no error behind either.
    const failing = deferred<DocPage>();
    const fresh = deferred<DocPage>();
    answers.push(failing, fresh);
    const stale = loadPage("en", "faq", { force: true });
    const latest = loadPage("en", "faq", { force: true });
    fresh.resolve(docPage("faq", "newest"));
    failing.reject({ code: "network", message: "network error: connect", params: {} });
    await Promise.all([stale, latest]);
    expect(entryOf(docsStore.getState().pages, "en/faq")).toMatchObject({ error: null, loading: false, data: { markdown: "newest" } });
  });

  it("reset drops every answer still on its way", async () => {
    const answer = deferred<DocsIndex>();
    installShell({ fetch_docs_index: () => answer.promise });
    docsStore.getState().select("en", "faq");
    const pending = docsStore.getState().loadIndex("en");
    docsStore.getState().reset();
    answer.resolve(docsIndex());
    expect(await pending).toBeUndefined();
    expect(docsStore.getState()).toMatchObject({ index: {}, pages: {}, selected: {} });
  });

  it("a failed load keeps the data it had and is tried again by the next plain load", async () => {
    let fail = true;
    installShell({
      fetch_docs_index: () => {
        if (fail) throw { code: "other", message: "fetch_docs_index failed", params: {} };
        return docsIndex([section("faq")]);
      },
    });
    const { loadIndex } = docsStore.getState();
    expect(await loadIndex("zh-CN")).toBeUndefined();
    expect(entryOf(docsStore.getState().index, "zh-CN")).toEqual({
      data: null,
      loading: false,
      error: { code: "other", message: "fetch_docs_index failed", params: {} },
    });
    fail = false;
    expect((await loadIndex("zh-CN"))?.sections.map((item) => item.id)).toEqual(["faq"]);

    fail = true;
    expect(await loadIndex("zh-CN", { force: true })).toBeUndefined();
    expect(entryOf(docsStore.getState().index, "zh-CN")).toMatchObject({ data: { source: "bundled" }, error: { code: "other" } });
  });

  it("selecting the section already selected leaves the state untouched", () => {
    docsStore.getState().select("en", "faq");
    const before = docsStore.getState();
    docsStore.getState().select("en", "faq");
    expect(docsStore.getState()).toBe(before);
    docsStore.getState().select("zh-CN", "faq");
    expect(docsStore.getState().selected).toEqual({ en: "faq", "zh-CN": "faq" });
  });
});
