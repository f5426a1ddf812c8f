import type {
  AutoCompactScope,
  CcSwitchImportRequest,
  CodexConfigRequest,
  ConfigGuide,
  GatewayProbeRequest,
  GatewayProtocol,
  GuideBranch,
  GuideStep,
  ToolKind,
} from "../../bridge/types";
import { maskSecret } from "../../components/format";
import { protocolDisplayName } from "../../components/protocolName";
import { maskUrlPasswords } from "../../components/urlPassword";
import { lookup, lookupOr, type Translate } from "../../i18n";
import { keyFor } from "../../i18n/keys";

/** What the user has typed into the values form; the key exactly as typed. */
export interface GatewayValues {
  providerName: string;
  baseUrl: string;
  model: string;
  apiKey: string;
}

export type LiveValues = Pick<GatewayValues, "providerName" | "baseUrl" | "model">;

export interface ProbeValues {
  baseUrl: string;
  apiKey: string;
  protocol: GatewayProtocol;
}

/** The placeholder the back end writes where the key belongs in the Codex configuration. */
export const API_KEY_PLACEHOLDER = "<API-KEY>";

const PROTOCOLS: readonly string[] = ["responses", "chat_completions", "anthropic_messages"];
const TOOLS: readonly string[] = ["codex", "claude-code"];

/** The steps of one branch: with no branch every step, else those of both branches and of that one. */
export function filterStepsByBranch(steps: GuideStep[], branch: GuideBranch | null): GuideStep[] {
  if (branch === null) return steps;
  return steps.filter((step) => step.branch === null || step.branch === branch);
}

/** The model named in the step texts: the trimmed model, or the note that none was given. */
export function modelHintText(t: Translate, model: string): string {
  const trimmed = model.trim();
  return trimmed === "" ? lookup(t, "guide:values.modelHintEmpty") : trimmed;
}

function toolName(t: Translate, tool: string): string {
  return lookupOr(t, `common:${keyFor.tool(tool)}`, {}, tool);
}

/**
 * The values a step's title and body are filled with; later entries replace earlier ones. They are
 * drawn, so an address's password is masked in them.
 */
export function stepTextValues(t: Translate, guide: ConfigGuide, step: GuideStep, live?: LiveValues): Record<string, string> {
  const values: Record<string, string> = {
    tool: toolName(t, guide.tool),
    protocol: protocolDisplayName(t, guide.preset.protocol),
    model_hint: modelHintText(t, guide.preset.modelHint),
  };
  for (const [name, value] of Object.entries(step.params)) {
    if (name === "tool" && TOOLS.includes(value)) values[name] = toolName(t, value);
    else if (name === "protocol" && PROTOCOLS.includes(value)) values[name] = protocolDisplayName(t, value);
    else values[name] = value;
  }
  if (live) {
    const providerName = live.providerName.trim();
    const baseUrl = live.baseUrl.trim();
    if (providerName !== "") values.provider_name = providerName;
    if (baseUrl !== "") values.base_url = baseUrl;
    values.model_hint = modelHintText(t, live.model);
  }
  for (const [name, value] of Object.entries(values)) values[name] = maskUrlPasswords(value, "value");
  return values;
}

/** The value of a step's copy field, following what the user typed; null when there is none to show. */
export function stepCopyValue(step: GuideStep, live?: LiveValues): string | null {
  let value = step.copyValue;
  if (live) {
    const typed = (text: string) => (text.trim() === "" ? step.copyValue : text.trim());
    if (step.code === "add_provider") value = typed(live.providerName);
    else if (step.code === "paste_base_url") value = typed(live.baseUrl);
    else if (step.code === "set_model") value = live.model.trim() === "" ? null : live.model.trim();
  }
  return value === null || value === "" ? null : value;
}

/** The connectivity test and the model list take the key untrimmed: the back end judges blanks around it. */
export function probeRequest(probe: ProbeValues, model: string): GatewayProbeRequest {
  return { baseUrl: probe.baseUrl.trim(), apiKey: probe.apiKey, model: model.trim(), protocol: probe.protocol };
}

export function probeReady(probe: Pick<ProbeValues, "baseUrl" | "apiKey">): boolean {
  return probe.baseUrl.trim() !== "" && probe.apiKey !== "";
}

export function importRequest(tool: ToolKind, values: GatewayValues): CcSwitchImportRequest {
  return {
    tool,
    providerName: values.providerName.trim(),
    baseUrl: values.baseUrl.trim(),
    model: values.model.trim(),
    apiKey: values.apiKey,
  };
}

export function importReady(values: GatewayValues): boolean {
  return values.providerName.trim() !== "" && values.baseUrl.trim() !== "" && values.apiKey !== "";
}

/** The template request: never the key, which the page puts in itself. */
export function templateRequest(
  values: LiveValues,
  reasoningEffortHint: string,
  autoCompactScope: AutoCompactScope,
): CodexConfigRequest {
  return {
    providerName: values.providerName.trim(),
    baseUrl: values.baseUrl.trim(),
    model: values.model.trim(),
    reasoningEffort: reasoningEffortHint.trim(),
    autoCompactScope,
  };
}

// The placeholder stands between the double quotes of a TOML basic string, so the key goes in as
// that string's content: a backslash or quote in it would otherwise end the string or turn into
// another character.
function tomlBasicStringContent(text: string): string {
  let out = "";
  for (const char of text) {
    const code = char.codePointAt(0)!;
    if (char === "\\" || char === '"') out += `\\${char}`;
    else if (code < 0x20 || code === 0x7f) out += `\\u${code.toString(16).toUpperCase().padStart(4, "0")}`;
    else out += char;
  }
  return out;
}

function replacePlaceholder(text: string, value: string): string {
  return text.split(API_KEY_PLACEHOLDER).join(value);
}

/** The text with the trimmed key where the placeholder stands; unchanged without a key. */
export function fillApiKey(text: string, apiKey: string): string {
  const key = apiKey.trim();
  return key === "" ? text : replacePlaceholder(text, tomlBasicStringContent(key));
}

/** The text as it may be shown: the masked key where the placeholder stands. */
export function maskApiKeyInTemplate(text: string, apiKey: string): string {
  const key = apiKey.trim();
  return key === "" ? text : replacePlaceholder(text, maskSecret(key));
}

/** The text the file is compared with: the filled text, or null while the key or the text is missing. */
export function statusTemplate(text: string, apiKey: string): string | null {
  return apiKey.trim() !== "" && text !== "" ? fillApiKey(text, apiKey) : null;
}
