import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DownloadResult, InstallPlan, InstallTarget, Platform } from "../../bridge/types";
import { i18n } from "../../i18n";
import { CONFIG, RELEASE as installerRelease } from "../../test/installFixtures";
import { installerFlows } from "./installerTargets";
import type { InstallItemPhase } from "./installQueueModel";
import type { InstallQueueActions } from "./useInstallQueue";

type Target = keyof typeof installerFlows;

const RELEASE = installerRelease("node", "ab");
const DOWNLOAD: DownloadResult = { path: "/d/setup.msi", verified: true } as DownloadResult;
const PLAN = { program: "msiexec.exe", args: [], displayCommand: "msiexec.exe /i /d/setup.msi", installerPath: "/d/setup.msi", requiresAdmin: false } as unknown as InstallPlan;
const failed = (stage: string, fields: Record<string, unknown> = {}) =>
  ({ phase: "failed", stage, error: null, done: null, plan: null, release: RELEASE, download: null, jobId: null, ...fields }) as InstallItemPhase;
const ERROR = { code: "network", message: "down", params: {} };

function show(target: Target, step: InstallItemPhase, platform: Platform = "windows") {
  const actions = new Proxy({}, { get: () => vi.fn(() => Promise.resolve()) }) as InstallQueueActions;
  const Flow = installerFlows[target];
  const item = { target: target as InstallTarget, step, recheck: { status: "idle" as const, result: null, error: null } };
  render(<Flow item={item} actions={actions} toolName="Tool" platform={platform} config={CONFIG} log={null} progress={null} />);
  const ids = [...document.querySelectorAll("[data-testid]")].map((node) => node.getAttribute("data-testid"));
  const manual = screen.queryByTestId("node-manual-toggle")?.getAttribute("aria-expanded") ?? null;
  const alert = screen.queryByRole("alert");
  const title = alert?.querySelector(".callout__title")?.textContent ?? null;
  return { ids: [...new Set(ids)].sort(), manual, title };
}

beforeEach(async () => {
  await act(() => i18n.changeLanguage("en"));
});

afterEach(async () => {
  await act(() => i18n.changeLanguage("zh-CN"));
});

// What each installer target shows in one phase: its own buttons and hints, whether the steps by
// hand are there and open, and the failure's title.
describe("the installer flow of each target", () => {
  const PAGE = "install-open-page";
  const STORE = "install-open-ms_store_codex_app";
  const RECHECK = "install-recheck-button";
  const PLAN_FAILED = "Could not build the command that runs the installer. You can open the installer yourself and re-check afterwards.";
  const NOT_STARTED = "The installer could not be started.";
  it.each<[string, Target, InstallItemPhase, string[], string | null, string | null]>([
    ["node idle", "node", { phase: "idle" }, ["install-prepare", "node-manual", "node-manual-toggle"], "false", null],
    ["app idle", "codex-app", { phase: "idle" }, ["install-prepare", STORE, RECHECK, "region-hint", "install-open-windows_region_settings"], null, null],
    ["switch idle", "cc-switch", { phase: "idle" }, ["install-prepare"], null, null],
    ["node release", "node", { phase: "release", release: RELEASE }, ["install-download", "node-manual", "node-manual-toggle"], "false", null],
    ["app release", "codex-app", { phase: "release", release: RELEASE }, ["install-download", RECHECK], null, null],
    ["switch release", "cc-switch", { phase: "release", release: RELEASE }, ["install-download", PAGE], null, null],
    ["node look-up failed", "node", failed("release", { error: ERROR, release: null }), ["node-manual", "node-manual-toggle", PAGE, RECHECK], "true", "Could not fetch the Node.js installer information (network or mirror unreachable). Use the manual path below for now."],
    ["app look-up failed", "codex-app", failed("release", { error: ERROR, release: null }), [PAGE, STORE, "install-prepare", RECHECK, "region-hint", "install-open-windows_region_settings"], null, "Could not resolve the Codex desktop client download. You can open the download page and install it by hand."],
    ["switch look-up failed", "cc-switch", failed("release", { error: ERROR, release: null }), [PAGE, RECHECK], null, "Could not fetch the CC Switch release information. You can also open the release page and download it by hand."],
    ["node download failed", "node", failed("download", { error: ERROR }), ["node-manual", "node-manual-toggle", PAGE, RECHECK], "true", "The download failed. Check the network and retry, or use the manual path below."],
    ["app download failed", "codex-app", failed("download", { error: ERROR }), [STORE, "install-prepare", RECHECK, "region-hint", "install-open-windows_region_settings"], null, "The download failed. Check the network and retry, or use the manual path below."],
    ["switch download failed", "cc-switch", failed("download", { error: ERROR }), [PAGE, RECHECK], null, "Something went wrong"],
    ["switch download cancelled", "cc-switch", failed("download"), ["install-failure", "install-retry", PAGE, RECHECK], null, "Download cancelled. Nothing was kept; you can download it again."],
    ["node installer failed", "node", failed("run", { plan: PLAN, download: DOWNLOAD }), ["install-failure", "install-retry", "install-open-file", RECHECK, "node-manual", "node-manual-toggle", PAGE, "install-plan"], "true", NOT_STARTED],
    ["app installer failed", "codex-app", failed("run", { plan: PLAN, download: DOWNLOAD }), ["install-failure", "install-retry", STORE, "install-prepare", RECHECK, "region-hint", "install-open-windows_region_settings", "install-plan"], null, NOT_STARTED],
    ["node run plan failed", "node", failed("run_plan", { error: ERROR, download: DOWNLOAD }), ["download-outcome", "verification", "install-open-file", RECHECK, "node-manual", "node-manual-toggle", PAGE], "true", PLAN_FAILED],
    ["app run plan failed", "codex-app", failed("run_plan", { error: ERROR, download: DOWNLOAD }), ["download-outcome", "verification", "install-open-file", RECHECK], null, PLAN_FAILED],
    ["node downloaded", "node", { phase: "downloaded", release: RELEASE, download: DOWNLOAD, runPlan: PLAN }, ["download-outcome", "verification", "run-installer", "run-installer-button", "install-open-file", RECHECK, "node-manual", "node-manual-toggle", "install-plan"], "false", null],
    ["app downloaded", "codex-app", { phase: "downloaded", release: RELEASE, download: DOWNLOAD, runPlan: null }, ["download-outcome", "verification", "install-prepare-run", "install-open-file", RECHECK], null, null],
    ["switch downloaded", "cc-switch", { phase: "downloaded", release: RELEASE, download: DOWNLOAD, runPlan: null }, ["download-outcome", "verification", "install-open-file", RECHECK, "installer-blocked"], null, null],
  ])("%s", (_name, target, step, ids, manual, title) => {
    const shown = show(target, step);
    expect(shown).toEqual({ ids: [...new Set(ids)].sort(), manual, title });
  });
});
