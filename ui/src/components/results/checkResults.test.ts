import { describe, expect, it } from "vitest";
import { i18n } from "../../i18n";
import { INTERNAL_ERROR, checkResult, snapshotWith } from "../../test/checkFixtures";
import { checkResultText, mergeCheckResult, worstStatus } from "./checkResults";

describe("worstStatus", () => {
  it.each([
    [[], "skipped"],
    [["skipped", "skipped"], "skipped"],
    [["skipped", "pass"], "pass"],
    [["pass", "warn", "skipped"], "warn"],
    [["fail", "warn", "pass"], "fail"],
  ] as const)("%j gives %s", (statuses, expected) => expect(worstStatus(statuses.map((status) => ({ status })))).toBe(expected));
});

describe("mergeCheckResult", () => {
  it("replaces the check, recomputes overall over all checks and keeps no snapshot as none", () => {
    const snapshot = snapshotWith(checkResult("codex", "fail", "tool.missing"));
    const merged = mergeCheckResult(snapshot, checkResult("codex"));
    expect(merged?.overall).toBe("pass");
    expect(merged?.checks).toHaveLength(12);
    expect(merged?.generatedAt).toBe(snapshot.generatedAt);
    const shorter = { ...snapshot, checks: snapshot.checks.filter((check) => check.id !== "os") };
    expect(mergeCheckResult(shorter, INTERNAL_ERROR("os"))?.checks.at(-1)?.id).toBe("os");
    expect(mergeCheckResult(null, checkResult("os"))).toBeNull();
  });
});

describe("checkResultText", () => {
  it("names the tool, keeps a display name, and falls back for unknown codes", async () => {
    await i18n.changeLanguage("en");
    const t = i18n.t.bind(i18n);
    expect(checkResultText(t, checkResult("claude_code", "fail", "tool.missing"))).toBe("Claude Code was not found; the next step can install it for you");
    expect(checkResultText(t, checkResult("codex", "pass", "tool.ok", { params: { tool: "My Codex", version: "1.2" } }))).toBe("My Codex 1.2 is installed");
    expect(checkResultText(t, checkResult("os", "warn", "os.brand_new"))).toBe("Check finished (os.brand_new)");
    // A code that names a whole area of texts is unknown too.
    expect(checkResultText(t, checkResult("node", "fail", "node"))).toBe("Check finished (node)");
    await i18n.changeLanguage("zh-CN");
  });
});
