import type {
  AppConfig,
  Diagnosis,
  ErrorClass,
  GatewayProtocol,
  Symptom,
  TelemetryEvent,
  TerminalProcess,
  ToolKind,
  VerifyRequest,
  VerifyResult,
} from "../../bridge/types";
import { telemetryEvent } from "../../bridge/telemetry";
import { mergeDiagnoses, topRuleId } from "../../components/diagnosis/diagnosisModel";

export interface GatewayDefaults {
  baseUrl: string;
  model: string;
  protocol: GatewayProtocol;
}

const text = (value: string | null | undefined): string => value ?? "";

/**
 * The address given without its "/v1" (and the slashes after it); any other address comes back
 * trimmed and otherwise unchanged, a trailing slash included.
 */
export function stripV1Suffix(url: string): string {
  const trimmed = url.trim();
  const bare = trimmed.replace(/\/+$/, "");
  return bare.endsWith("/v1") ? bare.slice(0, -3) : trimmed;
}

/** Where the gateway test of a tool starts: the company's address, model and the tool's protocol. */
export function gatewayDefaultsFor(config: AppConfig | null, tool: ToolKind): GatewayDefaults {
  const gateway = config?.gateway;
  if (tool === "claude-code") {
    const own = gateway?.claudeCode;
    return {
      baseUrl: text(own?.baseUrl).trim() !== "" ? text(own?.baseUrl) : stripV1Suffix(text(gateway?.baseUrl)),
      model: text(own?.defaultModel).trim() !== "" ? text(own?.defaultModel) : text(gateway?.defaultModel),
      protocol: "anthropic_messages",
    };
  }
  return {
    baseUrl: text(gateway?.baseUrl),
    model: text(gateway?.defaultModel),
    protocol: gateway?.protocol ?? "responses",
  };
}

const LOOPBACK_HOSTS = new Set(["localhost", "127.0.0.1", "::1"]);

/**
 * Whether a typed gateway address would carry the key unencrypted: anything but https, except
 * plain http to this machine. Only a warning; the back end itself refuses to send the key so.
 */
export function isInsecureGatewayUrl(address: string): boolean {
  const trimmed = address.trim();
  if (trimmed === "") return false;
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return true;
  }
  if (url.protocol === "https:") return false;
  if (url.protocol !== "http:") return true;
  const host = url.hostname.replace(/^\[/, "").replace(/\]$/, "").toLowerCase();
  return !LOOPBACK_HOSTS.has(host);
}

export interface GatewayFields {
  enabled: boolean;
  baseUrl: string;
  model: string;
  apiKey: string;
}

/** A gateway test lacks a value: address or model blank, or no key at all (blanks count as a key). */
export function gatewayFieldsMissing(fields: GatewayFields): boolean {
  return fields.enabled && (fields.baseUrl.trim() === "" || fields.model.trim() === "" || fields.apiKey === "");
}

/** The request of one verification; the key goes exactly as typed, for the back end to judge. */
export function verifyRequest(tool: ToolKind, fields: GatewayFields, protocol: GatewayProtocol): VerifyRequest {
  return {
    tool,
    gateway: fields.enabled
      ? { baseUrl: fields.baseUrl.trim(), apiKey: fields.apiKey, model: fields.model.trim(), protocol }
      : null,
  };
}

/** The class that names why a verification failed: the command's first, then the gateway's. */
export function verifyErrorClass(result: VerifyResult): ErrorClass | null {
  if (!result.cli.ok && result.cli.errorClass !== null) return result.cli.errorClass;
  const gateway = result.gateway;
  if (gateway !== null && !gateway.ok && gateway.errorClass !== null) return gateway.errorClass;
  return null;
}

/** The telemetry event of one verification. */
export function verifyStepResultEvent(result: VerifyResult, durationMs: number): TelemetryEvent {
  return telemetryEvent("step_result", {
    step: "verify",
    status: result.ok ? "pass" : "fail",
    durationMs: Math.max(0, Math.round(durationMs)),
    errorClass: verifyErrorClass(result),
    ruleId: topRuleId(result.diagnoses),
  });
}

/** What failed in a stored verification, as symptoms for a diagnosis run. */
export function buildVerifySymptoms(result: VerifyResult): Symptom[] {
  const { tool, cli, gateway } = result;
  const symptoms: Symptom[] = [];
  if (!cli.ok) {
    symptoms.push(
      cli.errorClass === "command_not_found"
        ? { kind: "command_not_found", tool }
        : { kind: "command_failed", tool, outputTail: cli.outputTail ?? "" },
    );
  }
  if (gateway !== null && !gateway.ok) {
    if (gateway.httpStatus !== null) symptoms.push({ kind: "http_status", status: gateway.httpStatus, tool });
    else if (gateway.errorClass === "timeout") symptoms.push({ kind: "timeout", target: "gateway" });
    else if (gateway.errorClass === "protocol_mismatch") symptoms.push({ kind: "protocol_mismatch", tool });
    else if (gateway.errorClass === "network" || gateway.errorClass === "tls") {
      symptoms.push({ kind: "network_error", target: "gateway" });
    }
  }
  // Terminals that were open during the verification may still hold the old settings.
  if (!result.ok && result.runningTerminals.length > 0) symptoms.push({ kind: "no_effect_after_config", tool });
  return symptoms;
}

/** Every selected tool has a stored verification that succeeded (also when none is selected). */
export function allVerified(selected: readonly ToolKind[], results: Partial<Record<ToolKind, VerifyResult>>): boolean {
  return selected.every((tool) => results[tool]?.ok === true);
}

/** The command a tool is run by, as the settings name it, else the tool's id. */
export function binaryNameFor(config: AppConfig | null, tool: ToolKind): string {
  return config?.tools.find((spec) => spec.id === tool)?.binary ?? tool;
}

/** What one tool's card holds beside the verification stored for the wizard. */
export interface VerifyCardState {
  /** The gateway test as typed; the key stays only until the request leaves. */
  fields: GatewayFields;
  /** Verify was pressed while a gateway value was missing. */
  missingShown: boolean;
  diagnosisOpen: boolean;
  /** What a diagnosis run found beside the verification's own diagnoses. */
  extraDiagnoses: Diagnosis[];
  /** The terminals as listed again on request; null shows the verification's own list. */
  recheckedTerminals: TerminalProcess[] | null;
}

export type VerifyCardEvent =
  | { type: "edit"; change: Partial<GatewayFields> }
  | { type: "verify_refused" }
  | { type: "verify_sent" }
  | { type: "verified"; ok: boolean }
  | { type: "diagnosed"; diagnoses: Diagnosis[] }
  | { type: "terminals_rechecked"; terminals: TerminalProcess[] }
  | { type: "diagnosis_toggled" };

/** A card as it opens: the gateway test off with the company's values, the diagnosis open for a stored failure. */
export function initialVerifyCard(defaults: GatewayDefaults, stored: VerifyResult | undefined): VerifyCardState {
  return {
    fields: { enabled: false, baseUrl: defaults.baseUrl, model: defaults.model, apiKey: "" },
    missingShown: false,
    diagnosisOpen: stored !== undefined && !stored.ok,
    extraDiagnoses: [],
    recheckedTerminals: null,
  };
}

export function verifyCardReducer(state: VerifyCardState, event: VerifyCardEvent): VerifyCardState {
  switch (event.type) {
    case "edit":
      return { ...state, fields: { ...state.fields, ...event.change } };
    case "verify_refused":
      return { ...state, missingShown: true };
    case "verify_sent":
      return { ...state, missingShown: false, fields: { ...state.fields, apiKey: "" } };
    case "verified":
      // A new verification replaces what was found or listed again for the one before.
      return { ...state, extraDiagnoses: [], recheckedTerminals: null, diagnosisOpen: !event.ok };
    case "diagnosed":
      return { ...state, extraDiagnoses: event.diagnoses };
    case "terminals_rechecked":
      return { ...state, recheckedTerminals: event.terminals };
    case "diagnosis_toggled":
      return { ...state, diagnosisOpen: !state.diagnosisOpen };
  }
}

export interface ShownDiagnoses {
  diagnoses: Diagnosis[];
  /** Whether the card offers the diagnosis at all: for a failure, or when there is something to show. */
  offered: boolean;
  /** Which note heads the diagnosis: merged with a diagnosis run, or opened by itself for a failure. */
  note: "merged" | "autoOpened" | null;
}

/** The diagnosis a card shows for its stored verification and what a diagnosis run added. */
export function shownDiagnoses(stored: VerifyResult | undefined, extra: readonly Diagnosis[]): ShownDiagnoses {
  const diagnoses = stored ? mergeDiagnoses(stored.diagnoses, extra) : [];
  return {
    diagnoses,
    offered: stored !== undefined && (!stored.ok || diagnoses.length > 0),
    note: extra.length > 0 ? "merged" : stored && !stored.ok ? "autoOpened" : null,
  };
}
