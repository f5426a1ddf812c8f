import { beforeAll, describe, expect, it } from "vitest";
import type { GuideStep } from "../../bridge/types";
import { i18n } from "../../i18n";
import { CODEX_PRESET, guideFor } from "../../test/guideFixtures";
import {
  fillApiKey,
  filterStepsByBranch,
  importRequest,
  maskApiKeyInTemplate,
  probeRequest,
  statusTemplate,
  stepCopyValue,
  stepTextValues,
  templateRequest,
} from "./guideModel";

const t = i18n.getFixedT("en");
const codex = guideFor("codex");
const stepOf = (code: string): GuideStep => codex.steps.find((step) => step.code === code)!;
const LIVE = { providerName: "  Mine  ", baseUrl: " https://other.test/v1 ", model: " m-2 " };
const BLANK = { providerName: " ", baseUrl: "", model: "  " };
const MODEL_EMPTY = "There is no company-wide model name; enter the model you were assigned (or fetch the list from the gateway in the steps below).";

beforeAll(async () => {
  await i18n.changeLanguage("en");
});

describe("filterStepsByBranch", () => {
  it.each([
    ["codex", "chatgpt_login", 7],
    ["codex", "api_key", 11],
    ["claude-code", null, 9],
  ] as const)("%s on %s shows %i steps", (tool, branch, count) => {
    const shown = filterStepsByBranch(guideFor(tool).steps, branch);
    expect(shown).toHaveLength(count);
    if (branch === "chatgpt_login") {
      expect(shown.map((step) => step.code)).toEqual([
        "open_cc_switch", "select_tool_tab", "add_official_provider", "login_chatgpt", "apply_codex_config", "close_terminals", "verify",
      ]);
    }
  });
});

describe("stepTextValues and stepCopyValue", () => {
  it.each([
    // code, live values, values expected among the text values, copy value
    ["select_tool_tab", undefined, { tool: "Codex CLI", protocol: "Responses", model_hint: "gpt-5.6-sol" }, null],
    ["choose_protocol", LIVE, { protocol: "Responses" }, null],
    ["add_provider", LIVE, { provider_name: "Mine" }, "Mine"],
    ["add_provider", BLANK, { provider_name: "Quorvalent Gateway" }, "Quorvalent Gateway"],
    ["add_provider", undefined, { provider_name: "Quorvalent Gateway" }, "Quorvalent Gateway"],
    ["paste_base_url", LIVE, { base_url: "https://other.test/v1" }, "https://other.test/v1"],
    ["paste_base_url", BLANK, { base_url: "https://gw.example.test/v1" }, "https://gw.example.test/v1"],
    ["set_model", LIVE, { model_hint: "m-2", reasoning_effort_hint: "high" }, "m-2"],
    ["set_model", BLANK, { model_hint: MODEL_EMPTY }, null],
    ["set_model", undefined, { model_hint: "gpt-5.6-sol" }, "gpt-5.6-sol"],
    ["open_cc_switch", LIVE, { tool: "Codex CLI" }, null],
  ] as const)("%s with %j", (code, live, values, copy) => {
    expect(stepTextValues(t, codex, stepOf(code), live)).toMatchObject(values);
    expect(stepCopyValue(stepOf(code), live)).toBe(copy);
  });

  it("gives tool and protocol codes their display names, a blank preset model the note, and keeps unknown values", () => {
    const guide = guideFor("claude-code", { ...CODEX_PRESET, modelHint: " ", protocol: "anthropic_messages" });
    const step: GuideStep = { ...stepOf("verify"), params: { tool: "claude-code", protocol: "chat_completions", other: "x", extra: "Codex" } };
    expect(stepTextValues(t, guide, step)).toEqual({
      tool: "Claude Code",
      protocol: "Chat Completions",
      model_hint: MODEL_EMPTY,
      other: "x",
      extra: "Codex",
    });
    const odd: GuideStep = { ...step, params: { tool: "other-tool", protocol: "grpc" } };
    expect(stepTextValues(t, guide, odd)).toMatchObject({ tool: "other-tool", protocol: "grpc" });
  });
});

describe("request shapes", () => {
  it("trims what the back end reads as text and sends the key exactly as typed", () => {
    const values = { ...LIVE, apiKey: " sk-key\n" };
    expect(probeRequest({ baseUrl: values.baseUrl, apiKey: values.apiKey, protocol: "responses" }, values.model)).toEqual({
      baseUrl: "https://other.test/v1",
      apiKey: " sk-key\n",
      model: "m-2",
      protocol: "responses",
    });
    expect(importRequest("claude-code", values)).toEqual({
      tool: "claude-code",
      providerName: "Mine",
      baseUrl: "https://other.test/v1",
      model: "m-2",
      apiKey: " sk-key\n",
    });
    expect(templateRequest(values, " high ", "total")).toEqual({
      providerName: "Mine",
      baseUrl: "https://other.test/v1",
      model: "m-2",
      reasoningEffort: "high",
      autoCompactScope: "total",
    });
  });
});

describe("key substitution", () => {
  const TEXT = 'a = "<API-KEY>"\nb = "<API-KEY>"\n';
  it.each([
    ["no key", "", TEXT, TEXT],
    ["blanks only", "   ", TEXT, TEXT],
    ["key between blanks", "  sk-abcdefghijkl  ", 'a = "sk-abcdefghijkl"\nb = "sk-abcdefghijkl"\n', 'a = "sk-****ijkl"\nb = "sk-****ijkl"\n'],
    ["quote and backslash", 'sk-a"b\\c$&d', 'a = "sk-a\\"b\\\\c$&d"\nb = "sk-a\\"b\\\\c$&d"\n', 'a = "sk-****c$&d"\nb = "sk-****c$&d"\n'],
    ["control character", "sk-ab\u0008cd\u007f", 'a = "sk-ab\\u0008cd\\u007F"\nb = "sk-ab\\u0008cd\\u007F"\n', 'a = "sk-****\u0008cd\u007f"\nb = "sk-****\u0008cd\u007f"\n'],
  ])("%s", (_name, key, filled, masked) => {
    expect(fillApiKey(TEXT, key)).toBe(filled);
    expect(maskApiKeyInTemplate(TEXT, key)).toBe(key.trim() === "" ? TEXT : masked);
  });

  it("compares the file only when there is a key and a text", () => {
    expect(statusTemplate(TEXT, "  ")).toBeNull();
    expect(statusTemplate("", "sk-abcdefghijkl")).toBeNull();
    expect(statusTemplate(TEXT, " sk-abcdefghijkl ")).toBe(fillApiKey(TEXT, "sk-abcdefghijkl"));
  });
});
