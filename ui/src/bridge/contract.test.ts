/// <reference types="node" />
// The page's records and command names against what the back end writes: the
// build leaves a sample of every record, union and enumeration the page reads
// in <build>/contract/records.json. Each list below must name exactly the keys
// of its type here (the compiler refuses a list that misses or invents one),
// and the test compares it with the sample.
import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it, vi } from "vitest";
import type * as T from "./types";

vi.mock("./shell", () => ({ invoke: vi.fn(async () => null) }));
const { invoke } = await import("./shell");
const { api } = await import("./api");

type Missing<All, Listed> = [Exclude<All, Listed>] extends [never] ? unknown : { missing: Exclude<All, Listed> };

/** The keys of record R, all of them and no others. */
const keysOf =
  <R>() =>
  <const K extends readonly (keyof R & string)[]>(keys: K & Missing<keyof R, K[number]>): readonly string[] =>
    keys;

/** The values of the union U, all of them and no others. */
const valuesOf =
  <U extends string>() =>
  <const V extends readonly U[]>(values: V & Missing<U, V[number]>): readonly string[] =>
    values;

type Fix<K extends T.FixAction["kind"]> = Extract<T.FixAction, { kind: K }>;

const records: Record<string, readonly string[]> = {
  AppInfo: keysOf<T.AppInfo>()(["name", "version", "platform", "arch", "localeHint", "configSource", "logDir"]),
  AppConfig: keysOf<T.AppConfig>()([
    "schemaVersion",
    "company",
    "gateway",
    "tools",
    "ccSwitch",
    "codexApp",
    "requirements",
    "mirrors",
    "envVarsToInspect",
    "docs",
    "telemetry",
  ]),
  CompanyInfo: keysOf<T.CompanyInfo>()(["name", "supportContact"]),
  GatewayPreset: keysOf<T.GatewayPreset>()([
    "baseUrl",
    "protocol",
    "presetProviderName",
    "defaultModel",
    "defaultReasoningEffort",
    "claudeCode",
  ]),
  ClaudeCodeGateway: keysOf<T.ClaudeCodeGateway>()(["baseUrl", "defaultModel"]),
  ToolSpec: keysOf<T.ToolSpec>()(["id", "displayName", "npmPackage", "binary", "versionArgs", "configDir"]),
  CcSwitchSpec: keysOf<T.CcSwitchSpec>()(["githubRepo", "releasesApi", "downloadPage", "intranetMirror", "dataDir"]),
  CodexAppSpec: keysOf<T.CodexAppSpec>()([
    "storeProductId",
    "windowsMsixX64",
    "windowsMsixArm64",
    "macosDmg",
    "downloadPage",
  ]),
  Requirements: keysOf<T.Requirements>()(["nodeMinVersion", "nodeRecommendedLts", "os"]),
  Mirrors: keysOf<T.Mirrors>()(["npmRegistries", "nodeDist", "probeTimeoutMs"]),
  MirrorEntry: keysOf<T.MirrorEntry>()(["id", "url", "downloadPage"]),
  DocsConfig: keysOf<T.DocsConfig>()(["baseUrl", "indexPath", "cacheTtlSeconds"]),
  TelemetryConfig: keysOf<T.TelemetryConfig>()(["enabled", "endpoint", "flushIntervalSeconds"]),
  TelemetryEvent: keysOf<T.TelemetryEvent>()(["name", "step", "status", "durationMs", "errorClass", "ruleId"]),
  TelemetryStatus: keysOf<T.TelemetryStatus>()(["enabled", "configured", "queued", "sessionId"]),
  CheckResult: keysOf<T.CheckResult>()(["id", "status", "code", "params", "details", "fixes", "durationMs"]),
  OsInfo: keysOf<T.OsInfo>()(["platform", "version", "build", "arch", "shell", "homeDir", "isAdmin"]),
  ToolInfo: keysOf<T.ToolInfo>()(["id", "installed", "version", "path", "onPath", "npmGlobalBin"]),
  EnvVarSource: keysOf<T.EnvVarSource>()(["kind", "location"]),
  EnvVarFinding: keysOf<T.EnvVarFinding>()(["name", "presentInSession", "valueMasked", "sources"]),
  EnvSnapshot: keysOf<T.EnvSnapshot>()(["os", "tools", "envVars", "checks", "overall", "generatedAt"]),
  InstallerRelease: keysOf<T.InstallerRelease>()([
    "target",
    "version",
    "assetName",
    "downloadUrl",
    "sha256",
    "source",
    "requiresAdmin",
  ]),
  DownloadRequest: keysOf<T.DownloadRequest>()(["jobId", "url", "fileName", "expectedSha256"]),
  DownloadResult: keysOf<T.DownloadResult>()(["path", "bytes", "sha256", "verified"]),
  DownloadProgress: keysOf<T.DownloadProgress>()(["jobId", "downloaded", "total"]),
  PathRepairPlan: keysOf<T.PathRepairPlan>()([
    "dir",
    "platform",
    "location",
    "displayCommand",
    "alreadyPresent",
    "createsBackup",
  ]),
  PathRepairResult: keysOf<T.PathRepairResult>()(["changed", "location", "backupPath"]),
  EnvCleanupItem: keysOf<T.EnvCleanupItem>()(["name", "source", "value", "line", "action", "displayCommand"]),
  EnvCleanupPlan: keysOf<T.EnvCleanupPlan>()(["platform", "items", "requiresAdmin"]),
  EnvCleanupResult: keysOf<T.EnvCleanupResult>()(["removed", "failed", "backups"]),
  InstallPlan: keysOf<T.InstallPlan>()([
    "target",
    "program",
    "args",
    "env",
    "displayCommand",
    "registry",
    "requiresAdmin",
    "explanationCode",
    "downloadUrl",
    "installerPath",
  ]),
  InstallJob: keysOf<T.InstallJob>()(["jobId", "target"]),
  JobOutput: keysOf<T.JobOutput>()(["jobId", "stream", "line"]),
  JobDone: keysOf<T.JobDone>()(["jobId", "success", "exitCode", "durationMs", "cancelled", "timedOut"]),
  DocSection: keysOf<T.DocSection>()(["id", "title", "path", "lang", "wizardStep", "children"]),
  DocsIndex: keysOf<T.DocsIndex>()(["sections", "fetchedAt", "source"]),
  DocPage: keysOf<T.DocPage>()(["id", "title", "lang", "markdown", "source", "fetchedAt"]),
  GuidePreset: keysOf<T.GuidePreset>()(["providerName", "baseUrl", "protocol", "modelHint", "reasoningEffortHint"]),
  EffectiveUrl: keysOf<T.EffectiveUrl>()(["input", "effectiveUrl", "rule", "warnings"]),
  KeyCheck: keysOf<T.KeyCheck>()(["valid", "issues", "length"]),
  GatewayProbeRequest: keysOf<T.GatewayProbeRequest>()(["baseUrl", "apiKey", "model", "protocol"]),
  GatewayCheck: keysOf<T.GatewayCheck>()(["ok", "httpStatus", "latencyMs", "errorClass", "message"]),
  ModelList: keysOf<T.ModelList>()(["gateway", "models"]),
  ConnectivityReport: keysOf<T.ConnectivityReport>()(["url", "key", "models", "gateway"]),
  Diagnosis: keysOf<T.Diagnosis>()(["ruleId", "severity", "code", "params", "actions", "checklist"]),
  GuideStep: keysOf<T.GuideStep>()(["id", "code", "params", "copyValue", "verifyCheck", "branch"]),
  ConfigGuide: keysOf<T.ConfigGuide>()(["tool", "preset", "steps"]),
  CodexConfigRequest: keysOf<T.CodexConfigRequest>()([
    "providerName",
    "baseUrl",
    "model",
    "reasoningEffort",
    "autoCompactScope",
  ]),
  CodexConfigApplyRequest: keysOf<T.CodexConfigApplyRequest>()(["content"]),
  CodexConfigStatus: keysOf<T.CodexConfigStatus>()(["path", "exists", "currentRedacted", "backups", "matchesTemplate"]),
  ConfigWriteResult: keysOf<T.ConfigWriteResult>()(["path", "backupPath", "bytes"]),
  CcSwitchImportRequest: keysOf<T.CcSwitchImportRequest>()(["tool", "providerName", "baseUrl", "apiKey", "model"]),
  CcSwitchImportPreview: keysOf<T.CcSwitchImportPreview>()(["displayUrl", "app"]),
  VerifyRequest: keysOf<T.VerifyRequest>()(["tool", "gateway"]),
  CliCheck: keysOf<T.CliCheck>()(["ok", "version", "path", "outputTail", "errorClass"]),
  TerminalProcess: keysOf<T.TerminalProcess>()(["pid", "name"]),
  VerifyResult: keysOf<T.VerifyResult>()(["tool", "cli", "gateway", "runningTerminals", "ok", "diagnoses"]),
  DiagnoseRequest: keysOf<T.DiagnoseRequest>()(["symptoms", "snapshot"]),
  DiagnosticReport: keysOf<T.DiagnosticReport>()(["generatedAt", "appVersion", "markdown"]),
};

const fixActions: Record<T.FixAction["kind"], readonly string[]> = {
  open_url: keysOf<Fix<"open_url">>()(["kind", "url", "labelCode"]),
  go_to_step: keysOf<Fix<"go_to_step">>()(["kind", "step"]),
  install: keysOf<Fix<"install">>()(["kind", "tool"]),
  instructions: keysOf<Fix<"instructions">>()(["kind", "code", "params"]),
  repair_path: keysOf<Fix<"repair_path">>()(["kind", "dir"]),
  clean_env_vars: keysOf<Fix<"clean_env_vars">>()(["kind", "names"]),
  open_system_uri: keysOf<Fix<"open_system_uri">>()(["kind", "uri"]),
  rerun: keysOf<Fix<"rerun">>()(["kind"]),
};

const enums: Record<string, readonly string[]> = {
  Platform: valuesOf<T.Platform>()(["windows", "macos", "linux", "unknown"]),
  ConfigSource: valuesOf<T.ConfigSource>()(["bundled", "bundled_with_override", "fallback"]),
  ToolKind: valuesOf<T.ToolKind>()(["codex", "claude-code"]),
  GatewayProtocol: valuesOf<T.GatewayProtocol>()(["responses", "chat_completions", "anthropic_messages"]),
  WizardStep: valuesOf<T.WizardStep>()(["welcome", "env_check", "install", "configure", "verify", "diagnose", "done"]),
  SystemUriTarget: valuesOf<T.SystemUriTarget>()(["ms_store_codex_app", "windows_region_settings"]),
  CheckId: valuesOf<T.CheckId>()([
    "os",
    "windows_terminal",
    "node",
    "npm",
    "codex",
    "claude_code",
    "cc_switch",
    "codex_app",
    "env_vars",
    "network_npm",
    "network_gateway",
    "network_github",
  ]),
  CheckStatus: valuesOf<T.CheckStatus>()(["pass", "warn", "fail", "skipped"]),
  EnvVarSourceKind: valuesOf<T.EnvVarSourceKind>()([
    "process",
    "user_registry",
    "machine_registry",
    "shell_rc",
    "launchctl",
  ]),
  EnvCleanupAction: valuesOf<T.EnvCleanupAction>()([
    "none",
    "delete_user_registry",
    "delete_machine_registry",
    "comment_out_rc_line",
    "launchctl_unsetenv",
  ]),
  InstallTarget: valuesOf<T.InstallTarget>()(["node", "codex", "claude-code", "cc-switch", "codex-app"]),
  JobStream: valuesOf<T.JobStream>()(["stdout", "stderr", "system"]),
  ErrorClass: valuesOf<T.ErrorClass>()([
    "auth",
    "not_found",
    "protocol_mismatch",
    "rate_limited",
    "server_error",
    "network",
    "timeout",
    "tls",
    "not_https",
    "command_not_found",
    "command_failed",
    "unknown",
  ]),
  Severity: valuesOf<T.Severity>()(["info", "warning", "blocking"]),
  DocSource: valuesOf<T.DocSource>()(["remote", "cache", "bundled"]),
  UrlRule: valuesOf<T.UrlRule>()([
    "already_versioned",
    "appended_v1",
    "root_kept",
    "literal_hash",
    "custom_path",
    "invalid",
  ]),
  UrlWarning: valuesOf<T.UrlWarning>()([
    "not_https",
    "trailing_slash_removed",
    "contains_whitespace",
    "contains_credentials",
    "looks_like_chat_completions_endpoint",
    "anthropic_v1_suffix",
    "differs_from_company_gateway",
  ]),
  KeyIssue: valuesOf<T.KeyIssue>()([
    "empty",
    "leading_or_trailing_whitespace",
    "contains_whitespace",
    "contains_newline",
    "looks_like_placeholder",
    "non_ascii",
    "unexpected_prefix",
    "too_short",
  ]),
  GuideBranch: valuesOf<T.GuideBranch>()(["chatgpt_login", "api_key"]),
  AutoCompactScope: valuesOf<T.AutoCompactScope>()(["body_after_prefix", "total"]),
};

// Commands the page already calls whose back end is still to be built.
const notYetBuilt = new Set([
  "fetch_installer_release",
  "plan_installer_run",
  "download_file",
  "open_downloaded_file",
]);

interface Samples {
  records: Record<string, Record<string, unknown>>;
  tagged: { FixAction: Record<string, Record<string, unknown>> };
  enums: Record<string, string[]>;
  commands: string[];
}

// The page's tests run in ui/; the build sits beside it unless QO_BUILD_DIR names it.
const buildDir = process.env.QO_BUILD_DIR ?? resolve(process.cwd(), "../build");
const samplesFile = resolve(buildDir, "contract/records.json");
const built = existsSync(samplesFile);
if (!built) {
  console.warn(`contract test skipped: ${samplesFile} is missing (build the back end first, or set QO_BUILD_DIR)`);
}
const samples: Samples = built ? JSON.parse(readFileSync(samplesFile, "utf8")) : ({} as Samples);

const sorted = (names: Iterable<string>) => [...names].sort();

describe.skipIf(!built)("page and back end agree", () => {
  it("on every record's keys", () => {
    expect(sorted(Object.keys(samples.records))).toEqual(sorted(Object.keys(records)));
    for (const [name, keys] of Object.entries(records)) {
      expect(sorted(Object.keys(samples.records[name]!)), name).toEqual(sorted(keys));
    }
  });

  it("on every fix action's kind and keys", () => {
    const written = samples.tagged.FixAction;
    expect(sorted(Object.keys(written))).toEqual(sorted(Object.keys(fixActions)));
    for (const [kind, keys] of Object.entries(fixActions)) {
      expect(sorted(Object.keys(written[kind]!)), kind).toEqual(sorted(keys));
    }
  });

  it("on every enumeration's names", () => {
    expect(sorted(Object.keys(samples.enums))).toEqual(sorted(Object.keys(enums)));
    for (const [name, values] of Object.entries(enums)) {
      expect(sorted(samples.enums[name]!), name).toEqual(sorted(values));
    }
  });

  it("on the command names: every command the page calls is in the command table", async () => {
    const calls = vi.mocked(invoke);
    calls.mockClear();
    for (const command of Object.values(api) as Array<(...args: unknown[]) => Promise<unknown>>) {
      await command();
    }
    const pageCommands = calls.mock.calls.map(([name]) => name);
    expect(pageCommands.length).toBe(Object.keys(api).length);
    const table = new Set(samples.commands);
    expect(pageCommands.filter((name) => !table.has(name) && !notYetBuilt.has(name))).toEqual([]);
  });
});
