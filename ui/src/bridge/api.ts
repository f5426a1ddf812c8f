import { invoke } from "./shell";
import type {
  AppConfig,
  AppInfo,
  CcSwitchImportPreview,
  CcSwitchImportRequest,
  CheckId,
  CheckResult,
  CodexConfigApplyRequest,
  CodexConfigRequest,
  CodexConfigStatus,
  ConfigGuide,
  ConfigWriteResult,
  ConnectivityReport,
  DiagnoseRequest,
  Diagnosis,
  DiagnosticReport,
  DocPage,
  DocsIndex,
  DownloadRequest,
  DownloadResult,
  EnvCleanupPlan,
  EnvCleanupResult,
  EnvSnapshot,
  GatewayProbeRequest,
  InstallJob,
  InstallPlan,
  InstallTarget,
  InstallerRelease,
  ModelList,
  PathRepairPlan,
  PathRepairResult,
  SystemUriTarget,
  TelemetryEvent,
  TelemetryStatus,
  TerminalProcess,
  ToolKind,
  VerifyRequest,
  VerifyResult,
} from "./types";

// One function per back-end command. Arguments go into the argument object
// unchanged; request records are built by the calling screen. No time limit
// and no retry are added here.
export const api = {
  getAppInfo: () => invoke<AppInfo>("get_app_info", {}),
  getAppConfig: () => invoke<AppConfig>("get_app_config", {}),
  openExternal: (url: string) => invoke<null>("open_external", { url }),
  openSystemUri: (uri: SystemUriTarget) => invoke<null>("open_system_uri", { uri }),
  runEnvChecks: () => invoke<EnvSnapshot>("run_env_checks", {}),
  runEnvCheck: (id: CheckId) => invoke<CheckResult>("run_env_check", { id }),
  planInstall: (target: InstallTarget, excludeRegistry: string | null = null) =>
    invoke<InstallPlan>("plan_install", { target, excludeRegistry }),
  // `acceptUnverified` is sent only for the user's explicit consent to run a file without a digest.
  startInstall: (plan: InstallPlan, acceptUnverified = false) =>
    invoke<InstallJob>("start_install", acceptUnverified ? { plan, acceptUnverified: true } : { plan }),
  cancelInstall: (jobId: string) => invoke<null>("cancel_install", { jobId }),
  fetchInstallerRelease: (target: InstallTarget) => invoke<InstallerRelease>("fetch_installer_release", { target }),
  planInstallerRun: (target: InstallTarget, path: string) => invoke<InstallPlan>("plan_installer_run", { target, path }),
  downloadFile: (request: DownloadRequest) => invoke<DownloadResult>("download_file", { request }),
  cancelDownload: (jobId: string) => invoke<null>("cancel_download", { jobId }),
  // `acceptUnverified` is sent only for the user's explicit consent to open a file without a digest.
  openDownloadedFile: (path: string, acceptUnverified = false) =>
    invoke<null>("open_downloaded_file", acceptUnverified ? { path, acceptUnverified: true } : { path }),
  planPathRepair: (dir: string) => invoke<PathRepairPlan>("plan_path_repair", { dir }),
  applyPathRepair: (plan: PathRepairPlan) => invoke<PathRepairResult>("apply_path_repair", { plan }),
  planEnvCleanup: (names: string[]) => invoke<EnvCleanupPlan>("plan_env_cleanup", { names }),
  applyEnvCleanup: (plan: EnvCleanupPlan) => invoke<EnvCleanupResult>("apply_env_cleanup", { plan }),
  codexConfigStatus: (template: string | null = null) => invoke<CodexConfigStatus>("codex_config_status", { template }),
  applyCodexConfig: (request: CodexConfigApplyRequest) => invoke<ConfigWriteResult>("apply_codex_config", { request }),
  restoreCodexConfig: () => invoke<ConfigWriteResult>("restore_codex_config", {}),
  getConfigGuide: (tool: ToolKind) => invoke<ConfigGuide>("get_config_guide", { tool }),
  testConnectivity: (request: GatewayProbeRequest) => invoke<ConnectivityReport>("test_connectivity", { request }),
  listGatewayModels: (request: GatewayProbeRequest) => invoke<ModelList>("list_gateway_models", { request }),
  getCodexConfigTemplate: (request: CodexConfigRequest) => invoke<string>("get_codex_config_template", { request }),
  previewCcSwitchImport: (request: CcSwitchImportRequest) =>
    invoke<CcSwitchImportPreview>("preview_cc_switch_import", { request }),
  openCcSwitchImport: (request: CcSwitchImportRequest) => invoke<null>("open_cc_switch_import", { request }),
  verifySetup: (request: VerifyRequest) => invoke<VerifyResult>("verify_setup", { request }),
  listRunningTerminals: () => invoke<TerminalProcess[]>("list_running_terminals", {}),
  runDiagnose: (request: DiagnoseRequest) => invoke<Diagnosis[]>("diagnose", { request }),
  buildDiagnosticReport: (snapshot: EnvSnapshot | null, diagnoses: Diagnosis[], verify: VerifyResult[] | null = []) =>
    invoke<DiagnosticReport>("build_diagnostic_report", { snapshot, diagnoses, verify }),
  saveDiagnosticReport: (path: string, markdown: string) => invoke<null>("save_diagnostic_report", { path, markdown }),
  fetchDocsIndex: (lang: string) => invoke<DocsIndex>("fetch_docs_index", { lang }),
  fetchDocPage: (id: string, lang: string) => invoke<DocPage>("fetch_doc_page", { id, lang }),
  trackEvent: (event: TelemetryEvent) => invoke<null>("track_event", { event }),
  setTelemetryEnabled: (enabled: boolean) => invoke<TelemetryStatus>("set_telemetry_enabled", { enabled }),
};

export type Api = typeof api;
