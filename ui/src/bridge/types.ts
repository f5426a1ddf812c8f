// Records that travel between the page and the back end, in their JSON form.
// Field names are the JSON names; optional-or-null fields are written `T | null`.

export type TextMap = Record<string, string>;

// ---- Application core ----

export type Platform = "windows" | "macos" | "linux" | "unknown";
export type ConfigSource = "bundled" | "bundled_with_override" | "fallback";
export type ToolKind = "codex" | "claude-code";
export type GatewayProtocol = "responses" | "chat_completions" | "anthropic_messages";
/** Every step of the wizard, in order. */
export const wizardSteps = ["welcome", "env_check", "install", "configure", "verify", "diagnose", "done"] as const;
export type WizardStep = (typeof wizardSteps)[number];
export type SystemUriTarget = "ms_store_codex_app" | "windows_region_settings";

export interface AppInfo {
  name: string;
  version: string;
  platform: Platform;
  arch: string;
  localeHint: string;
  configSource: ConfigSource;
  logDir: string;
}

export interface MirrorEntry {
  id: string;
  url: string;
  downloadPage: string;
}

export interface CompanyInfo {
  name: string;
  supportContact: string;
}

export interface ClaudeCodeGateway {
  baseUrl: string;
  defaultModel: string;
}

export interface GatewayPreset {
  baseUrl: string;
  protocol: GatewayProtocol;
  presetProviderName: string;
  defaultModel: string;
  defaultReasoningEffort: string;
  claudeCode: ClaudeCodeGateway;
}

export interface ToolSpec {
  id: ToolKind;
  displayName: string;
  npmPackage: string;
  binary: string;
  versionArgs: string[];
  configDir: string;
}

export interface CcSwitchSpec {
  githubRepo: string;
  releasesApi: string;
  downloadPage: string;
  intranetMirror: string;
  dataDir: string;
}

export interface CodexAppSpec {
  storeProductId: string;
  windowsMsixX64: string;
  windowsMsixArm64: string;
  macosDmg: string;
  downloadPage: string;
}

export interface Requirements {
  nodeMinVersion: string;
  nodeRecommendedLts: string;
  os: {
    windows: { minBuild: number; label: string };
    macos: { minVersion: string; label: string };
  };
}

export interface Mirrors {
  npmRegistries: MirrorEntry[];
  nodeDist: MirrorEntry[];
  probeTimeoutMs: number;
}

export interface DocsConfig {
  baseUrl: string;
  indexPath: string;
  cacheTtlSeconds: number;
}

export interface TelemetryConfig {
  enabled: boolean;
  endpoint: string;
  flushIntervalSeconds: number;
}

export interface AppConfig {
  schemaVersion: number;
  company: CompanyInfo;
  gateway: GatewayPreset;
  tools: ToolSpec[];
  ccSwitch: CcSwitchSpec;
  codexApp: CodexAppSpec;
  requirements: Requirements;
  mirrors: Mirrors;
  envVarsToInspect: string[];
  docs: DocsConfig;
  telemetry: TelemetryConfig;
}

export interface TelemetryEvent {
  name: string;
  step: WizardStep | null;
  status: string | null;
  durationMs: number | null;
  errorClass: ErrorClass | null;
  ruleId: string | null;
}

export interface TelemetryStatus {
  enabled: boolean;
  configured: boolean;
  queued: number;
  sessionId: string;
}

// ---- Environment checks and remediation ----

export type CheckId =
  | "os"
  | "windows_terminal"
  | "node"
  | "npm"
  | "codex"
  | "claude_code"
  | "cc_switch"
  | "codex_app"
  | "env_vars"
  | "network_npm"
  | "network_gateway"
  | "network_github";

export type CheckStatus = "pass" | "warn" | "fail" | "skipped";

export interface OsInfo {
  platform: Platform;
  version: string;
  build: number | null;
  arch: string;
  shell: string;
  homeDir: string;
  isAdmin: boolean | null;
}

export interface ToolInfo {
  id: ToolKind;
  installed: boolean;
  version: string | null;
  path: string | null;
  onPath: boolean;
  npmGlobalBin: string | null;
}

export type EnvVarSourceKind = "process" | "user_registry" | "machine_registry" | "shell_rc" | "launchctl";

export interface EnvVarSource {
  kind: EnvVarSourceKind;
  location: string;
}

export interface EnvVarFinding {
  name: string;
  presentInSession: boolean;
  valueMasked: string | null;
  sources: EnvVarSource[];
}

export interface CheckResult {
  id: CheckId;
  status: CheckStatus;
  code: string;
  params: TextMap;
  details: string[];
  fixes: FixAction[];
  durationMs: number;
}

export interface EnvSnapshot {
  os: OsInfo;
  tools: ToolInfo[];
  envVars: EnvVarFinding[];
  checks: CheckResult[];
  overall: CheckStatus;
  generatedAt: string;
}

export interface PathRepairPlan {
  dir: string;
  platform: Platform;
  location: string;
  displayCommand: string;
  alreadyPresent: boolean;
  createsBackup: boolean;
}

export interface PathRepairResult {
  changed: boolean;
  location: string;
  backupPath: string | null;
}

export type EnvCleanupAction =
  | "none"
  | "delete_user_registry"
  | "delete_machine_registry"
  | "comment_out_rc_line"
  | "launchctl_unsetenv";

export interface EnvCleanupItem {
  name: string;
  source: EnvVarSource;
  value: string | null;
  line: string | null;
  action: EnvCleanupAction;
  displayCommand: string;
}

export interface EnvCleanupPlan {
  platform: Platform;
  items: EnvCleanupItem[];
  requiresAdmin: boolean;
}

export interface EnvCleanupResult {
  removed: string[];
  failed: string[];
  backups: string[];
}

// ---- Installation ----

export type InstallTarget = "node" | "codex" | "claude-code" | "cc-switch" | "codex-app";

export interface InstallPlan {
  target: InstallTarget;
  program: string;
  args: string[];
  env: TextMap;
  displayCommand: string;
  registry: MirrorEntry | null;
  requiresAdmin: boolean;
  explanationCode: string;
  downloadUrl: string | null;
  installerPath: string | null;
}

export interface InstallJob {
  jobId: string;
  target: InstallTarget;
}

export type JobStream = "stdout" | "stderr" | "system";

export interface JobOutput {
  jobId: string;
  stream: JobStream;
  line: string;
}

export interface JobDone {
  jobId: string;
  success: boolean;
  exitCode: number | null;
  durationMs: number;
  cancelled: boolean;
  timedOut: boolean;
}

export interface InstallerRelease {
  target: InstallTarget;
  version: string;
  assetName: string;
  downloadUrl: string;
  sha256: string | null;
  source: string;
  requiresAdmin: boolean;
}

export interface DownloadRequest {
  jobId: string;
  url: string;
  fileName: string;
  expectedSha256: string | null;
}

export interface DownloadResult {
  path: string;
  bytes: number;
  sha256: string;
  verified: boolean | null;
}

export interface DownloadProgress {
  jobId: string;
  downloaded: number;
  total: number | null;
}

// ---- Gateway setup, verification and diagnosis ----

export type FixAction =
  | { kind: "open_url"; url: string; labelCode: string }
  | { kind: "go_to_step"; step: WizardStep }
  | { kind: "install"; tool: InstallTarget }
  | { kind: "instructions"; code: string; params: TextMap }
  | { kind: "repair_path"; dir: string }
  | { kind: "clean_env_vars"; names: string[] }
  | { kind: "open_system_uri"; uri: SystemUriTarget }
  | { kind: "rerun" };

export type GuideBranch = "chatgpt_login" | "api_key";

export interface GuidePreset {
  providerName: string;
  baseUrl: string;
  protocol: GatewayProtocol;
  modelHint: string;
  reasoningEffortHint: string;
}

export interface GuideStep {
  id: string;
  code: string;
  params: TextMap;
  copyValue: string | null;
  verifyCheck: CheckId | null;
  branch: GuideBranch | null;
}

export interface ConfigGuide {
  tool: ToolKind;
  preset: GuidePreset;
  steps: GuideStep[];
}

export type AutoCompactScope = "body_after_prefix" | "total";

export interface CodexConfigRequest {
  providerName: string;
  baseUrl: string;
  model: string;
  reasoningEffort: string;
  autoCompactScope: AutoCompactScope;
}

export interface CodexConfigApplyRequest {
  content: string;
}

export interface CodexConfigStatus {
  path: string;
  exists: boolean;
  currentRedacted: string | null;
  backups: string[];
  matchesTemplate: boolean | null;
}

export interface ConfigWriteResult {
  path: string;
  backupPath: string | null;
  bytes: number;
}

export interface CcSwitchImportRequest {
  tool: ToolKind;
  providerName: string;
  baseUrl: string;
  apiKey: string;
  model: string;
}

export interface CcSwitchImportPreview {
  displayUrl: string;
  app: "codex" | "claude";
}

export type UrlRule = "already_versioned" | "appended_v1" | "root_kept" | "literal_hash" | "custom_path" | "invalid";

export type UrlWarning =
  | "not_https"
  | "trailing_slash_removed"
  | "contains_whitespace"
  | "contains_credentials"
  | "looks_like_chat_completions_endpoint"
  | "anthropic_v1_suffix"
  | "differs_from_company_gateway";

export interface EffectiveUrl {
  input: string;
  effectiveUrl: string;
  rule: UrlRule;
  warnings: UrlWarning[];
}

export type KeyIssue =
  | "empty"
  | "leading_or_trailing_whitespace"
  | "contains_whitespace"
  | "contains_newline"
  | "non_ascii"
  | "unexpected_prefix"
  | "too_short"
  | "looks_like_placeholder";

export interface KeyCheck {
  valid: boolean;
  issues: KeyIssue[];
  length: number;
}

export type ErrorClass =
  | "auth"
  | "not_found"
  | "protocol_mismatch"
  | "rate_limited"
  | "server_error"
  | "network"
  | "timeout"
  | "tls"
  | "not_https"
  | "command_not_found"
  | "command_failed"
  | "unknown";

export interface GatewayCheck {
  ok: boolean;
  httpStatus: number | null;
  latencyMs: number | null;
  errorClass: ErrorClass | null;
  message: string | null;
}

export interface ModelList {
  models: string[];
  gateway: GatewayCheck;
}

export interface ConnectivityReport {
  url: EffectiveUrl;
  key: KeyCheck;
  models: ModelList | null;
  gateway: GatewayCheck | null;
}

export interface GatewayProbeRequest {
  baseUrl: string;
  apiKey: string;
  model: string;
  protocol: GatewayProtocol;
}

export interface VerifyRequest {
  tool: ToolKind;
  gateway: GatewayProbeRequest | null;
}

export interface CliCheck {
  ok: boolean;
  version: string | null;
  path: string | null;
  outputTail: string | null;
  errorClass: ErrorClass | null;
}

export interface TerminalProcess {
  pid: number;
  name: string;
}

export type Severity = "info" | "warning" | "blocking";

export interface Diagnosis {
  ruleId: string;
  severity: Severity;
  code: string;
  params: TextMap;
  actions: FixAction[];
  checklist: string[];
}

export interface VerifyResult {
  tool: ToolKind;
  cli: CliCheck;
  gateway: GatewayCheck | null;
  runningTerminals: TerminalProcess[];
  ok: boolean;
  diagnoses: Diagnosis[];
}

export type Symptom =
  | { kind: "http_status"; status: number; tool: ToolKind }
  | { kind: "command_not_found"; tool: ToolKind }
  | { kind: "command_failed"; tool: ToolKind; outputTail: string }
  | { kind: "no_effect_after_config"; tool: ToolKind }
  | { kind: "network_error"; target: string }
  | { kind: "timeout"; target: string }
  | { kind: "app_blocked_by_os"; app: string }
  | { kind: "env_var_conflict"; name: string }
  | { kind: "protocol_mismatch"; tool: ToolKind };

export interface DiagnoseRequest {
  symptoms: Symptom[];
  snapshot: EnvSnapshot | null;
}

export interface DiagnosticReport {
  generatedAt: string;
  appVersion: string;
  markdown: string;
}

// ---- Documents ----

export type DocSource = "remote" | "cache" | "bundled";

export interface DocSection {
  id: string;
  title: string;
  path: string;
  lang: string;
  wizardStep: WizardStep | null;
  children: DocSection[];
}

export interface DocsIndex {
  sections: DocSection[];
  fetchedAt: string;
  source: DocSource;
}

export interface DocPage {
  id: string;
  title: string;
  lang: string;
  markdown: string;
  source: DocSource;
  fetchedAt: string;
}
