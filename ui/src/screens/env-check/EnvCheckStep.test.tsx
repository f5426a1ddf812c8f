import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { appStore } from "../../app/appStore";
import { installRequestStore } from "../../app/installRequestStore";
import { wizardStore } from "../../app/wizardStore";
import type { AppInfo, CheckResult, EnvSnapshot, PathRepairPlan } from "../../bridge/types";
import { i18n } from "../../i18n";
import { INTERNAL_ERROR, NODE_MISSING, checkResult, deepFreeze, snapshotWith } from "../../test/checkFixtures";
import { deferred, installShell, type Handler } from "../../test/shellStub";
import { EnvCheckStep } from "./EnvCheckStep";

const INFO = { platform: "windows" } as AppInfo;

/** Lets a frame be painted (the screen starts its run after its first one) and every answer and event already on its way arrive. */
const settle = () =>
  act(async () => void (await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))));

// The repair dialogs are chunks of their own: have their code at hand before a test opens one.
beforeAll(async () => {
  await Promise.all([import("../../components/fixes/PathRepairDialog"), import("../../components/fixes/EnvCleanupDialog")]);
}, 60_000); // a first compilation on a busy machine may take long

const row = (id: string) => screen.getByTestId(`check-row-${id}`);
const nextButton = () => screen.getByTestId("wizard-next") as HTMLButtonElement;
const rowIds = () =>
  Array.from(screen.getByTestId("check-list").querySelectorAll("[data-check-id]")).map((element) => element.getAttribute("data-check-id"));
const trackedEvents = (calls: Array<{ cmd: string; args: Record<string, unknown> }>) =>
  calls.filter((call) => call.cmd === "track_event").map((call) => call.args.event);

async function openWith(snapshot: EnvSnapshot, extra: Record<string, Handler> = {}) {
  const shell = installShell({ run_env_checks: () => snapshot, track_event: () => null, ...extra });
  render(<EnvCheckStep />);
  await settle();
  return shell;
}

beforeEach(async () => {
  await i18n.changeLanguage("en");
  wizardStore.getState().reset();
  wizardStore.getState().goTo("env_check");
  installRequestStore.getState().reset();
  appStore.setState({ info: INFO, config: null, loading: false, error: null });
});

afterEach(async () => {
  await i18n.changeLanguage("zh-CN");
});

describe("EnvCheckStep runs", () => {
  it("listens before it runs, fills rows from events before the answer, then takes the snapshot", async () => {
    const answer = deferred<EnvSnapshot>();
    const shell = installShell({ run_env_checks: () => answer.promise, track_event: () => null });
    render(<EnvCheckStep />);
    await settle();

    const commands = shell.calls.map((call) => call.cmd);
    expect(commands).toEqual(["plugin:event|listen", "run_env_checks"]);
    expect(shell.calls[0]!.args.event).toBe("checks://progress");
    expect(row("node").getAttribute("data-status")).toBe("running");
    expect(screen.getByTestId("check-summary").textContent).toContain("0 of 12 done");

    act(() => shell.emit("checks://progress", NODE_MISSING));
    expect(row("node").getAttribute("data-status")).toBe("fail");
    expect(within(row("node")).getByTestId("check-row-text").textContent).toBe(
      "Node.js was not found. Both Codex CLI and Claude Code need it",
    );
    expect(within(row("node")).getByTestId("fix-install")).toBeTruthy();
    expect(screen.getByTestId("check-summary").textContent).toContain("1 of 12 done");
    expect(wizardStore.getState().snapshot).toBeNull();

    const snapshot = snapshotWith(checkResult("codex_app", "warn", "codex_app.missing"));
    await act(async () => answer.resolve(snapshot));
    expect(row("node").getAttribute("data-status")).toBe("pass");
    expect(wizardStore.getState().snapshot).toBe(snapshot);
    expect(screen.getByTestId("check-summary").textContent).toBe(
      "Done: 11 passed, 1 warning(s). Warnings do not block you, but they are worth a look.",
    );
    // Warnings never block.
    expect(nextButton().disabled).toBe(false);
    expect(screen.queryByTestId("env-check-continue-anyway")).toBeNull();
    expect(trackedEvents(shell.calls)).toEqual([
      { name: "step_result", step: "env_check", status: "warn", durationMs: expect.any(Number), errorClass: null, ruleId: null },
    ]);
  });

  it("with only Claude Code selected the Codex row is gone, counted nowhere and blocks nothing", async () => {
    wizardStore.getState().setSelectedTools(["claude-code"]);
    const shell = await openWith(snapshotWith(checkResult("codex", "fail", "tool.missing", { fixes: [] })));

    expect(rowIds()).toEqual([
      "os", "windows_terminal", "node", "npm", "claude_code", "cc_switch", "codex_app", "env_vars", "network_npm", "network_gateway", "network_github",
    ]);
    expect(screen.getByTestId("check-summary").textContent).toBe("All 11 checks passed. You can move on.");
    expect(nextButton().disabled).toBe(false);
    expect(trackedEvents(shell.calls)).toEqual([expect.objectContaining({ status: "pass" })]);
    expect(wizardStore.getState().snapshot?.overall).toBe("fail");
  });

  it("a blocked row that an install can fix offers continue anyway; re-checking everything clears the tick", async () => {
    await openWith(snapshotWith(NODE_MISSING, checkResult("os", "warn", "os.unknown")));
    expect(nextButton().disabled).toBe(true);

    const tick = screen.getByTestId("env-check-continue-anyway") as HTMLInputElement;
    fireEvent.click(tick);
    expect(nextButton().disabled).toBe(false);

    fireEvent.click(screen.getByTestId("env-check-recheck-all"));
    await settle();
    expect((screen.getByTestId("env-check-continue-anyway") as HTMLInputElement).checked).toBe(false);
    expect(nextButton().disabled).toBe(true);

    fireEvent.click(screen.getByTestId("env-check-continue-anyway"));
    fireEvent.click(nextButton());
    expect(wizardStore.getState().step).toBe("install");
  });

  it("a failure with only a re-run fix blocks without an offer; its install fixes elsewhere still lead on", async () => {
    await openWith(snapshotWith(NODE_MISSING, INTERNAL_ERROR("network_gateway")));
    expect(nextButton().disabled).toBe(true);
    expect(screen.queryByTestId("env-check-continue-anyway")).toBeNull();

    fireEvent.click(within(row("node")).getByTestId("fix-install"));
    expect(installRequestStore.getState().requested).toEqual(["node"]);
    expect(wizardStore.getState().step).toBe("install");
  });

  it("drops the answer of a run that a newer one replaced, and of a run whose screen closed", async () => {
    appStore.setState({ info: null });
    const answers = [deferred<EnvSnapshot>(), deferred<EnvSnapshot>()];
    let runs = 0;
    const shell = installShell({ run_env_checks: () => answers[runs++]!.promise, track_event: () => null });
    const view = render(<EnvCheckStep />);
    await settle();
    expect(rowIds()).toContain("windows_terminal");

    // The platform arrives: the visible rows change, so the screen subscribes and runs again.
    act(() => appStore.setState({ info: { platform: "macos" } as AppInfo }));
    await settle();
    expect(rowIds()).not.toContain("windows_terminal");
    expect(shell.calls.map((call) => call.cmd)).toEqual([
      "plugin:event|listen",
      "run_env_checks",
      "plugin:event|unlisten",
      "plugin:event|listen",
      "run_env_checks",
    ]);

    await act(async () => answers[0]!.resolve(snapshotWith(NODE_MISSING)));
    expect(screen.getByTestId("env-check-step").getAttribute("data-phase")).toBe("running");
    expect(wizardStore.getState().snapshot).toBeNull();

    view.unmount();
    await act(async () => answers[1]!.resolve(snapshotWith()));
    expect(wizardStore.getState().snapshot).toBeNull();
    expect(trackedEvents(shell.calls)).toEqual([]);
  });

  it("a failed run shows the error with a retry; the progress results stay and nothing is stored", async () => {
    let fail = true;
    const answer = deferred<EnvSnapshot>();
    const shell = installShell({
      run_env_checks: () => {
        if (!fail) return answer.promise;
        shell.emit("checks://progress", NODE_MISSING);
        throw { code: "other", message: "checks crashed", params: {} };
      },
    });
    render(<EnvCheckStep />);
    await settle();

    const alert = screen.getByTestId("env-check-run-error");
    expect(alert.textContent).toContain("The environment check did not complete. Please try again.");
    expect(row("node").getAttribute("data-status")).toBe("fail");
    expect(row("os").getAttribute("data-status")).toBe("pending");
    expect(nextButton().disabled).toBe(true);
    expect(wizardStore.getState().snapshot).toBeNull();

    fail = false;
    fireEvent.click(within(alert).getByRole("button"));
    await settle();
    expect(row("node").getAttribute("data-status")).toBe("running");
    expect(screen.getByTestId("check-summary")).toBeTruthy();
  });
});

describe("EnvCheckStep rows", () => {
  const NODE_OFF_PATH = checkResult("node", "fail", "node.not_on_path", {
    params: { path: "C:\\nodejs\\node.exe", dir: "C:\\nodejs", version: "22.1.0" },
    details: ["node found outside PATH"],
    fixes: [{ kind: "repair_path", dir: "C:\\nodejs" }, { kind: "rerun" }],
  });
  const PLAN: PathRepairPlan = deepFreeze({
    dir: "C:\\nodejs",
    platform: "windows",
    location: "HKCU\\Environment\\Path",
    displayCommand: 'reg add "HKCU\\Environment" /v Path /t REG_EXPAND_SZ /d "C:\\bin;C:\\nodejs"',
    alreadyPresent: false,
    createsBackup: false,
  });

  it("a PATH repair sends back the plan it received, re-checks the row, merges the result and keeps its advice", async () => {
    const recheck = deferred<CheckResult>();
    const shell = await openWith(snapshotWith(NODE_OFF_PATH), {
      plan_path_repair: () => PLAN,
      apply_path_repair: () => ({ changed: true, location: "HKCU\\Environment\\Path", backupPath: null }),
      run_env_check: () => recheck.promise,
    });
    fireEvent.click(within(row("node")).getByTestId("check-details-toggle"));
    expect(within(row("node")).getByText("node found outside PATH")).toBeTruthy();

    fireEvent.click(within(row("node")).getByTestId("fix-repair_path"));
    await settle();
    const dialog = screen.getByTestId("path-repair-dialog");
    expect(dialog.textContent).toContain(PLAN.displayCommand);
    expect(screen.queryByTestId("path-repair-already-present")).toBeNull();
    expect(dialog.textContent).not.toContain("backed up first");

    await act(async () => fireEvent.click(screen.getByTestId("path-repair-dialog-confirm")));
    await settle();
    const apply = shell.calls.find((call) => call.cmd === "apply_path_repair")!;
    expect(apply.args).toEqual({ plan: PLAN });
    expect(shell.calls.at(-1)).toEqual({ cmd: "run_env_check", args: { id: "node" } });
    expect(screen.queryByTestId("path-repair-dialog")).toBeNull();
    expect(row("node").getAttribute("data-status")).toBe("running");
    expect(within(row("node")).getByText("Checking…", { selector: "p" })).toBeTruthy();
    expect(nextButton().disabled).toBe(true);

    await act(async () =>
      recheck.resolve(checkResult("node", "pass", "node.ok", { params: { version: "22.1.0", path: "x" }, details: ["v22.1.0"] })),
    );
    expect(row("node").getAttribute("data-status")).toBe("pass");
    // The outcome tells the user to reopen the terminals: it outlives the re-check until put away.
    const outcome = within(row("node")).getByTestId("remediation-outcome");
    expect(outcome.textContent).toContain("Close every terminal window (and CC Switch) and open them again");
    fireEvent.click(within(outcome).getByTestId("remediation-outcome-dismiss"));
    expect(within(row("node")).queryByTestId("remediation-outcome")).toBeNull();
    expect(wizardStore.getState().snapshot?.overall).toBe("pass");
    expect(nextButton().disabled).toBe(false);
    // Details that were unfolded stay unfolded across the re-run.
    expect(within(row("node")).getByTestId("check-details-toggle").getAttribute("aria-expanded")).toBe("true");
    expect((within(row("node")).getByText("v22.1.0") as HTMLElement).hidden).toBe(false);
  });

  it("a failed row re-run shows the previous result again with a retry", async () => {
    let attempts = 0;
    await openWith(snapshotWith(INTERNAL_ERROR("npm")), {
      run_env_check: () => {
        attempts += 1;
        if (attempts === 1) throw { code: "command_timeout", message: "t", params: { program: "npm", timeoutMs: "8000" } };
        return checkResult("npm");
      },
    });
    fireEvent.click(within(row("npm")).getByTestId("fix-rerun"));
    await settle();
    const failure = within(row("npm")).getByTestId("check-row-error");
    expect(failure.textContent).toContain("Command npm timed out after 8000 ms.");
    expect(within(row("npm")).getByTestId("check-row-text").textContent).toContain("This check did not complete");

    fireEvent.click(within(failure).getByRole("button"));
    await settle();
    expect(row("npm").getAttribute("data-status")).toBe("pass");
    expect(within(row("npm")).queryByTestId("check-row-error")).toBeNull();
  });
});

describe("EnvCheckStep diagnosis", () => {
  const GATEWAY_DOWN = checkResult("network_gateway", "fail", "network.unreachable", { params: { target: "https://127.0.0.1:9" } });
  const NET = {
    ruleId: "NET",
    severity: "blocking" as const,
    code: "network.unreachable",
    params: { target: "gateway" },
    actions: [{ kind: "rerun" as const }],
    checklist: ["check_vpn_proxy", "try_mirror", "retry"],
  };

  it("offers a diagnosis of a failed run, shows its findings with a full run as the re-run, and every full run clears it", async () => {
    const failing = snapshotWith(GATEWAY_DOWN);
    let diagnoseFails = true;
    const shell = await openWith(failing, {
      diagnose: () => {
        if (diagnoseFails) throw { code: "other", message: "diagnosis broke", params: {} };
        return [NET];
      },
    });
    fireEvent.click(screen.getByTestId("env-check-diagnose"));
    await settle();
    expect(shell.calls.filter((call) => call.cmd === "diagnose").map((call) => call.args)).toEqual([
      { request: { symptoms: [], snapshot: failing } },
    ]);
    const section = screen.getByTestId("env-check-diagnosis");
    expect(within(section).getByRole("alert").textContent).toContain("diagnosis broke");

    diagnoseFails = false;
    fireEvent.click(within(section).getByRole("button", { name: /retry/i }));
    await settle();
    const panel = screen.getByRole("region", { name: "Diagnosis" });
    expect(within(panel).getByTestId("diagnosis-note").textContent).toBe(i18n.t("checks:screen.diagnoseNote"));
    expect(within(panel).getByTestId("diagnosis-card").getAttribute("data-rule-id")).toBe("NET");

    // The finding's re-run is a full run, which drops the diagnosis.
    const runsBefore = shell.calls.filter((call) => call.cmd === "run_env_checks").length;
    fireEvent.click(within(panel).getByTestId("fix-rerun"));
    await settle();
    expect(shell.calls.filter((call) => call.cmd === "run_env_checks")).toHaveLength(runsBefore + 1);
    expect(screen.queryByRole("region", { name: "Diagnosis" })).toBeNull();
    expect(screen.getByTestId("env-check-diagnose")).toBeTruthy();
  });

  it("offers no diagnosis while nothing failed", async () => {
    await openWith(snapshotWith(checkResult("codex_app", "warn", "codex_app.missing")));
    expect(screen.queryByTestId("env-check-diagnose")).toBeNull();
  });
});
