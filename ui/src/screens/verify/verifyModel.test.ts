import { describe, expect, it } from "vitest";
import type { AppConfig, GatewayCheck } from "../../bridge/types";
import { diagnosis, FAULT_A, FAULT_C, verifyResultWith } from "../../test/verifyFixtures";
import {
  buildVerifySymptoms,
  gatewayDefaultsFor,
  initialVerifyCard,
  isInsecureGatewayUrl,
  shownDiagnoses,
  stripV1Suffix,
  verifyCardReducer,
  verifyStepResultEvent,
  type VerifyCardEvent,
  type VerifyCardState,
} from "./verifyModel";

const failedGateway = (extra: Partial<GatewayCheck>): GatewayCheck => ({
  ok: false,
  httpStatus: null,
  latencyMs: null,
  errorClass: "unknown",
  message: null,
  ...extra,
});
const CLI_MISSING = { ok: false, version: null, path: null, outputTail: null, errorClass: "command_not_found" as const };
const TERMINALS = [
  { pid: 10, name: "pwsh" },
  { pid: 11, name: "Visual Studio Code" },
];

describe("gateway address rules", () => {
  it.each([
    ["http://[::1]:8080", false],
    ["http://LOCALHOST", false],
    ["  http://127.0.0.1:3000/v1 ", false],
    ["https://gateway.example.com", false],
    ["", false],
    ["   ", false],
    ["http://example.com", true],
    ["http://127.0.0.2", true],
    ["ftp://x", true],
    ["no url", true],
  ])("%j insecure: %s", (address, insecure) => {
    expect(isInsecureGatewayUrl(address)).toBe(insecure);
  });

  it.each([
    ["https://gw.example.com/v1/", "https://gw.example.com"],
    [" https://gw.example.com/v1 ", "https://gw.example.com"],
    ["https://gw.example.com/api/", "https://gw.example.com/api/"],
    ["https://gw.example.com/", "https://gw.example.com/"],
  ])("stripV1Suffix(%j) = %j", (address, stripped) => {
    expect(stripV1Suffix(address)).toBe(stripped);
  });

  it("gives Claude Code its own address and model, else the company's without /v1", () => {
    const gateway = {
      baseUrl: "https://gw.example.com/v1/",
      protocol: "chat_completions",
      defaultModel: "gpt-x",
      claudeCode: { baseUrl: "  ", defaultModel: "" },
    } as AppConfig["gateway"];
    const config = { gateway } as AppConfig;
    expect(gatewayDefaultsFor(config, "codex")).toEqual({ baseUrl: "https://gw.example.com/v1/", model: "gpt-x", protocol: "chat_completions" });
    expect(gatewayDefaultsFor(config, "claude-code")).toEqual({ baseUrl: "https://gw.example.com", model: "gpt-x", protocol: "anthropic_messages" });
    const own = { gateway: { ...gateway, claudeCode: { baseUrl: "https://cc.example.com/", defaultModel: "sonnet" } } } as AppConfig;
    expect(gatewayDefaultsFor(own, "claude-code")).toEqual({ baseUrl: "https://cc.example.com/", model: "sonnet", protocol: "anthropic_messages" });
    expect(gatewayDefaultsFor(null, "codex")).toEqual({ baseUrl: "", model: "", protocol: "responses" });
  });
});

describe("symptoms of a stored verification", () => {
  it("lists the command, the gateway and the open terminals, in that order", () => {
    const result = verifyResultWith("codex", {
      ok: false,
      cli: CLI_MISSING,
      gateway: failedGateway({ httpStatus: 401, errorClass: "auth" }),
      runningTerminals: TERMINALS,
    });
    expect(buildVerifySymptoms(result)).toEqual([
      { kind: "command_not_found", tool: "codex" },
      { kind: "http_status", status: 401, tool: "codex" },
      { kind: "no_effect_after_config", tool: "codex" },
    ]);
    expect(buildVerifySymptoms(verifyResultWith("codex", { runningTerminals: TERMINALS }))).toEqual([]);
  });

  it.each([
    [{ errorClass: "timeout" as const }, [{ kind: "timeout", target: "gateway" }]],
    [{ errorClass: "protocol_mismatch" as const }, [{ kind: "protocol_mismatch", tool: "claude-code" }]],
    [{ errorClass: "tls" as const }, [{ kind: "network_error", target: "gateway" }]],
    [{ errorClass: "network" as const }, [{ kind: "network_error", target: "gateway" }]],
    [{ errorClass: "not_https" as const }, []],
    [{ errorClass: "unknown" as const }, []],
  ])("a gateway failure %j gives %j", (gateway, symptoms) => {
    const result = verifyResultWith("claude-code", { ok: false, gateway: failedGateway(gateway) });
    expect(buildVerifySymptoms(result)).toEqual(symptoms);
  });

  it("names a command that failed with its output, or an empty one", () => {
    const cli = { ...CLI_MISSING, errorClass: "command_failed" as const };
    expect(buildVerifySymptoms(verifyResultWith("codex", { ok: false, cli }))).toEqual([{ kind: "command_failed", tool: "codex", outputTail: "" }]);
  });
});

describe("verifyStepResultEvent", () => {
  it("reports the command's class before the gateway's and the top fault the back end sent", () => {
    const result = verifyResultWith("codex", {
      ok: false,
      cli: CLI_MISSING,
      gateway: failedGateway({ httpStatus: 401, errorClass: "auth" }),
      diagnoses: [diagnosis("C", "session.restart_terminal", "warning"), diagnosis("E", "path.not_refreshed", "blocking")],
    });
    expect(verifyStepResultEvent(result, 1234.6)).toEqual({
      name: "step_result",
      step: "verify",
      status: "fail",
      durationMs: 1235,
      errorClass: "command_not_found",
      ruleId: "E",
    });
    const gatewayOnly = verifyResultWith("codex", { ok: false, gateway: failedGateway({ httpStatus: 401, errorClass: "auth" }) });
    expect(verifyStepResultEvent(gatewayOnly, -3)).toMatchObject({ durationMs: 0, errorClass: "auth", ruleId: null });
    expect(verifyStepResultEvent(verifyResultWith("codex"), 5)).toMatchObject({ status: "pass", errorClass: null, ruleId: null });
  });
});

describe("a verification card", () => {
  const DEFAULTS = { baseUrl: "https://gw.example.com", model: "gpt-x", protocol: "responses" as const };
  const FAILED = verifyResultWith("codex", { ok: false, cli: CLI_MISSING, diagnoses: [FAULT_A] });

  it("opens with the company's values, the test off, and the diagnosis open only for a stored failure", () => {
    const fresh = initialVerifyCard(DEFAULTS, undefined);
    expect(fresh).toEqual({
      fields: { enabled: false, baseUrl: DEFAULTS.baseUrl, model: DEFAULTS.model, apiKey: "" },
      missingShown: false,
      diagnosisOpen: false,
      extraDiagnoses: [],
      recheckedTerminals: null,
    });
    expect(initialVerifyCard(DEFAULTS, verifyResultWith("codex")).diagnosisOpen).toBe(false);
    expect(initialVerifyCard(DEFAULTS, FAILED).diagnosisOpen).toBe(true);
  });

  // A card in use: a key typed, the missing-values warning up, a diagnosis run and terminals listed again.
  const BUSY: VerifyCardState = {
    fields: { enabled: true, baseUrl: "https://a.example", model: "m", apiKey: "sk-typed" },
    missingShown: true,
    diagnosisOpen: false,
    extraDiagnoses: [FAULT_C],
    recheckedTerminals: [{ pid: 7, name: "pwsh" }],
  };
  it.each<[string, VerifyCardEvent, Partial<VerifyCardState>]>([
    ["an edit keeps the other values", { type: "edit", change: { model: "n" } }, { fields: { ...BUSY.fields, model: "n" } }],
    ["a refused verify shows what is missing", { type: "verify_refused" }, { missingShown: true }],
    ["a sent request takes the key with it", { type: "verify_sent" }, { missingShown: false, fields: { ...BUSY.fields, apiKey: "" } }],
    [
      "a failure drops what the last one added and opens the diagnosis",
      { type: "verified", ok: false },
      { extraDiagnoses: [], recheckedTerminals: null, diagnosisOpen: true },
    ],
    [
      "a success drops what the last one added",
      { type: "verified", ok: true },
      { extraDiagnoses: [], recheckedTerminals: null, diagnosisOpen: false },
    ],
    ["a diagnosis run replaces the one before", { type: "diagnosed", diagnoses: [FAULT_A] }, { extraDiagnoses: [FAULT_A] }],
    ["terminals listed again", { type: "terminals_rechecked", terminals: [] }, { recheckedTerminals: [] }],
    ["the diagnosis folds open", { type: "diagnosis_toggled" }, { diagnosisOpen: true }],
  ])("%s", (_, event, change) => {
    expect(verifyCardReducer(BUSY, event)).toEqual({ ...BUSY, ...change });
  });

  it.each([
    ["nothing stored", undefined, [], { ruleIds: [], offered: false, note: null }],
    ["a success", verifyResultWith("codex"), [], { ruleIds: [], offered: false, note: null }],
    ["a success with a diagnosis run", verifyResultWith("codex"), [FAULT_C], { ruleIds: ["C"], offered: true, note: "merged" }],
    ["a failure", FAILED, [], { ruleIds: ["A"], offered: true, note: "autoOpened" }],
    ["a failure with a diagnosis run", FAILED, [FAULT_C, FAULT_A], { ruleIds: ["A", "C"], offered: true, note: "merged" }],
  ])("the diagnosis of %s", (_, stored, extra, expected) => {
    const shown = shownDiagnoses(stored, extra);
    expect({ ruleIds: shown.diagnoses.map((entry) => entry.ruleId), offered: shown.offered, note: shown.note }).toEqual(expected);
  });
});
