import type {
  AppConfig,
  ErrorClass,
  GatewayProtocol,
  Symptom,
  TelemetryEvent,
  ToolKind,
  VerifyRequest,
  VerifyResult,
} from "../../bridge/types";
import { telemetryEvent } from "../../bridge/telemetry";
import { topRuleId } from "../../components/diagnosis/diagnosisModel";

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
