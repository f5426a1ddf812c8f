import { describe, expect, it } from "vitest";
import type { AppConfig, ToolKind, ToolSpec } from "../../bridge/types";
import { verifyResult as verified } from "../../test/verifyFixtures";
import { allToolsOk, launchCommandFor, launchOptionsFor, summarizeTools } from "./doneModel";

const withTools = (tools: Array<Partial<ToolSpec> & { id: ToolKind }>) => ({ tools }) as unknown as AppConfig;

describe("the done screen's model", () => {
  it("sums up each selected tool in the order of the selection from its last verification", () => {
    const results = { codex: verified("codex", true, "1.2.3"), "claude-code": verified("claude-code", false, "2.0.0") };
    expect(summarizeTools(["claude-code", "codex"], results)).toEqual([
      { tool: "claude-code", outcome: "failed", version: "2.0.0" },
      { tool: "codex", outcome: "ok", version: "1.2.3" },
    ]);
    expect(summarizeTools(["codex", "claude-code"], { codex: verified("codex", true) })).toEqual([
      { tool: "codex", outcome: "ok", version: null },
      { tool: "claude-code", outcome: "not_verified", version: null },
    ]);
  });

  it.each([
    [[], false],
    [[{ tool: "codex", outcome: "ok", version: null }], true],
    [[{ tool: "codex", outcome: "ok", version: null }, { tool: "claude-code", outcome: "not_verified", version: null }], false],
  ] as const)("all ok of %j is %s", (summaries, ok) => {
    expect(allToolsOk(summaries)).toBe(ok);
  });

  it.each([
    [["codex", "claude-code"], ["codex-client", "codex-cli", "claude-code"]],
    [["claude-code", "codex"], ["codex-client", "codex-cli", "claude-code"]],
    [["claude-code"], ["claude-code"]],
    [["codex"], ["codex-client", "codex-cli"]],
    [[], []],
  ] as const)("the launch options of %j are %j", (selected, options) => {
    expect(launchOptionsFor(selected)).toEqual(options);
  });

  it.each([
    ["codex", withTools([{ id: "codex", binary: "  codex-beta " }]), "codex-beta"],
    ["codex", withTools([{ id: "codex", binary: "   " }]), "codex"],
    ["claude-code", withTools([{ id: "codex", binary: "codex" }]), "claude"],
    ["claude-code", withTools([{ id: "claude-code", binary: "claude" }]), "claude"],
    ["codex", null, "codex"],
  ] as const)("the command of %s is %j", (tool, config, command) => {
    expect(launchCommandFor(tool, config)).toBe(command);
  });
});
