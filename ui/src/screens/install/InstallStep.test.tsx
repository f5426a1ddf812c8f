import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { appStore } from "../../app/appStore";
import { installRequestStore } from "../../app/installRequestStore";
import { wizardStore } from "../../app/wizardStore";
import type { AppInfo, DownloadResult, InstallJob, InstallPlan } from "../../bridge/types";
import { i18n } from "../../i18n";
import { checkResult, NODE_MISSING, snapshotWith } from "../../test/checkFixtures";
import { CONFIG, RELEASE, REGISTRY } from "../../test/installFixtures";
import { deferred, installShell, type Handler } from "../../test/shellStub";
import { OpenPageButton } from "./InstallerButtons";
import { InstallPlanView } from "./InstallPlanView";
import { InstallStep } from "./InstallStep";

const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));

const CODEX_MISSING = checkResult("codex", "fail", "tool.missing", { fixes: [{ kind: "install", tool: "codex" }] });
const PLAN: InstallPlan = {
  target: "codex",
  program: "npm",
  args: ["install", "-g", "@x/codex", "--registry", "https://npmmirror.example/"],
  env: {},
  displayCommand: "npm install -g @x/codex --registry https://npmmirror.example/",
  registry: REGISTRY("npmmirror"),
  requiresAdmin: false,
  explanationCode: "npm_global",
  downloadUrl: null,
  installerPath: null,
};
const RUN_PLAN: InstallPlan = {
  ...PLAN,
  target: "node",
  program: "msiexec.exe",
  args: ["/i", "/d/node.msi"],
  displayCommand: "msiexec.exe /i /d/node.msi",
  registry: null,
  requiresAdmin: true,
  explanationCode: "node.msi",
  installerPath: "/d/node.msi",
};

const commands = (shell: ReturnType<typeof installShell>) => shell.calls.map((call) => call.cmd);
const argsOf = (shell: ReturnType<typeof installShell>, cmd: string) => shell.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
const card = (target: string) => screen.getByTestId(`install-card-${target}`);
const click = (element: HTMLElement) => act(() => fireEvent.click(element));

async function open(handlers: Record<string, Handler>) {
  const shell = installShell({ track_event: () => null, ...handlers });
  const view = render(<InstallStep />);
  await settle();
  return { shell, view };
}

beforeEach(async () => {
  await i18n.changeLanguage("en");
  wizardStore.getState().reset();
  wizardStore.getState().goTo("install");
  installRequestStore.getState().reset();
  appStore.setState({ info: { platform: "windows" } as AppInfo, config: CONFIG, loading: false, error: null });
});

afterEach(async () => {
  await i18n.changeLanguage("zh-CN");
});

describe("InstallStep opening", () => {
  it("listens to its three events before it plans or looks anything up; the desktop app and skipped targets wait", async () => {
    wizardStore.getState().setSnapshot(
      snapshotWith(NODE_MISSING, CODEX_MISSING, checkResult("cc_switch", "warn", "cc_switch.missing"), checkResult("codex_app", "warn", "codex_app.missing")),
    );
    wizardStore.getState().setSelectedTools(["codex"]);
    installRequestStore.getState().skip("cc-switch");
    const { shell } = await open({ plan_install: () => deferred().promise, fetch_installer_release: () => deferred().promise });

    const sent = commands(shell);
    expect(sent.slice(0, 3)).toEqual(["plugin:event|listen", "plugin:event|listen", "plugin:event|listen"]);
    expect(shell.calls.slice(0, 3).map((call) => call.args.event).sort()).toEqual(["download://progress", "install://done", "install://output"]);
    expect(sent.slice(3).sort()).toEqual(["fetch_installer_release", "plan_install"]);
    expect(argsOf(shell, "fetch_installer_release")).toEqual([{ target: "node" }]);
    expect(argsOf(shell, "plan_install")).toEqual([{ target: "codex", excludeRegistry: null }]);
    expect(card("cc-switch").getAttribute("data-phase")).toBe("skipped");
    expect(card("codex-app").getAttribute("data-phase")).toBe("idle");
  });

  it("without a snapshot or request shows no cards and lets the user go on", async () => {
    await open({});
    expect(screen.getByTestId("install-no-snapshot")).toBeTruthy();
    expect((screen.getByTestId("wizard-next") as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("InstallStep npm install", () => {
  it("an end before start_install's answer gives one outcome, one telemetry event and a merged re-check", async () => {
    wizardStore.getState().setSnapshot(snapshotWith(CODEX_MISSING));
    wizardStore.getState().setSelectedTools(["codex"]);
    installRequestStore.getState().request("codex");
    const started = deferred<InstallJob>();
    const { shell, view } = await open({
      plan_install: () => PLAN,
      start_install: () => started.promise,
      run_env_check: () => checkResult("codex"),
    });

    expect(within(card("codex")).getByTestId("install-plan").textContent).toContain(PLAN.displayCommand);
    await click(within(card("codex")).getByTestId("install-run"));
    expect(argsOf(shell, "start_install")).toEqual([{ plan: PLAN }]);
    expect(wizardStore.getState().navigationLocked).toBe(true);
    expect(screen.getByTestId("install-locked").textContent).toContain("An install or download is running");
    expect((screen.getByTestId("wizard-back") as HTMLButtonElement).disabled).toBe(true);

    act(() => {
      shell.emit("install://output", { jobId: "j1", stream: "stdout", line: "added 1 package" });
      shell.emit("install://done", { jobId: "j1", success: true, exitCode: 0, durationMs: 1234, cancelled: false, timedOut: false });
    });
    started.resolve({ jobId: "j1", target: "codex" });
    await settle();
    await settle();

    expect(card("codex").getAttribute("data-phase")).toBe("done");
    const tracked = argsOf(shell, "track_event").map((args) => args.event);
    expect(tracked).toEqual([{ name: "step_result", step: "install", status: "pass", durationMs: 1234, errorClass: null, ruleId: null }]);
    expect(argsOf(shell, "run_env_check")).toEqual([{ id: "codex" }]);
    expect(wizardStore.getState().snapshot!.checks.find((check) => check.id === "codex")!.status).toBe("pass");
    expect(installRequestStore.getState().requested).toEqual([]);
    expect(wizardStore.getState().navigationLocked).toBe(false);

    // A second end for the same job changes nothing more.
    act(() => shell.emit("install://done", { jobId: "j1", success: true, exitCode: 0, durationMs: 1, cancelled: false, timedOut: false }));
    await settle();
    expect(argsOf(shell, "track_event")).toHaveLength(1);
    view.unmount();
  });

  it("a failed run with two registries retries on the other one; cancelling stays until the end arrives", async () => {
    installRequestStore.getState().request("codex");
    const { shell } = await open({
      plan_install: () => PLAN,
      start_install: () => ({ jobId: "j2", target: "codex" }),
      cancel_install: () => {
        throw { code: "not_found", message: "gone", params: {} };
      },
    });
    await click(within(card("codex")).getByTestId("install-run"));
    await settle();
    await click(within(card("codex")).getByTestId("install-cancel"));
    await settle();
    expect(within(card("codex")).getByTestId("install-badge").textContent).toBe("Cancelling…");

    act(() => shell.emit("install://done", { jobId: "j2", success: false, exitCode: 1, durationMs: 50, cancelled: false, timedOut: false }));
    await settle();
    expect(within(card("codex")).getByTestId("install-failure").textContent).toContain("exit code 1");
    await click(within(card("codex")).getByText("Switch mirror and retry"));
    expect(argsOf(shell, "plan_install").at(-1)).toEqual({ target: "codex", excludeRegistry: "npmmirror" });
  });

  it("a passing node re-check plans again the npm tools waiting for confirmation", async () => {
    wizardStore.getState().setSnapshot(snapshotWith(NODE_MISSING, CODEX_MISSING));
    wizardStore.getState().setSelectedTools(["codex"]);
    const { shell } = await open({
      plan_install: () => PLAN,
      fetch_installer_release: () => RELEASE("node", "ab"),
      run_env_check: () => checkResult("node"),
    });
    expect(argsOf(shell, "plan_install")).toHaveLength(1);
    await click(within(card("node")).getByTestId("node-manual-toggle"));
    await click(within(card("node")).getByTestId("install-recheck-button"));
    await settle();
    expect(card("node").getAttribute("data-phase")).toBe("done");
    expect(argsOf(shell, "plan_install")).toHaveLength(2);
  });
});

describe("InstallStep node look-up", () => {
  it("a failed look-up shows the manual steps open, whatever the card showed before", async () => {
    wizardStore.getState().setSnapshot(snapshotWith(NODE_MISSING));
    await open({
      fetch_installer_release: () => {
        throw { kind: "network", message: "network error: connect" };
      },
    });
    expect(card("node").getAttribute("data-phase")).toBe("failed");
    expect(within(card("node")).getByTestId("node-manual-toggle").getAttribute("aria-expanded")).toBe("true");
    expect(within(card("node")).getByText(/^Download page: /)).toBeTruthy();
  });
});

describe("InstallStep installers", () => {
  const downloaded = (verified: boolean | null): DownloadResult => ({ path: "/d/node.msi", bytes: 10, sha256: "ab", verified });

  it("an unverified installer runs only after the box is ticked, and then says so", async () => {
    wizardStore.getState().setSnapshot(snapshotWith(NODE_MISSING));
    const { shell } = await open({
      fetch_installer_release: () => RELEASE("node", null),
      download_file: () => downloaded(null),
      plan_installer_run: () => RUN_PLAN,
      start_install: () => ({ jobId: "j5", target: "node" }),
    });
    expect(screen.getAllByText(/ships no SHA-256/)).toHaveLength(2);
    await click(within(card("node")).getByTestId("install-download"));
    await settle();
    expect(argsOf(shell, "download_file")[0]!.request).toMatchObject({ url: "https://dist.example/node.msi", fileName: "node.msi", expectedSha256: null });
    expect(within(card("node")).getByTestId("verification").textContent).toBe("Not verified (the publisher provided no hash)");
    const run = within(card("node")).getByTestId("run-installer-button") as HTMLButtonElement;
    expect(run.textContent).toBe("Install now (needs administrator rights)");
    expect(run.disabled).toBe(true);
    await click(within(card("node")).getByTestId("run-installer-consent"));
    await click(run);
    expect(argsOf(shell, "start_install")).toEqual([{ plan: RUN_PLAN, acceptUnverified: true }]);

    // The same file run again after a failed run keeps the consent already given.
    await settle();
    act(() => shell.emit("install://done", { jobId: "j5", success: false, exitCode: 1603, durationMs: 10, cancelled: false, timedOut: false }));
    await settle();
    await click(within(card("node")).getByText("Run the installer again"));
    expect(argsOf(shell, "start_install").at(-1)).toEqual({ plan: RUN_PLAN, acceptUnverified: true });
  });

  it("an unverified installer opens only after its own box is ticked; a verified one opens at once", async () => {
    wizardStore.getState().setSnapshot(snapshotWith(NODE_MISSING));
    let verified: boolean | null = null;
    const { shell, view } = await open({
      fetch_installer_release: () => RELEASE("node", null),
      download_file: () => downloaded(verified),
      plan_installer_run: () => RUN_PLAN,
      open_downloaded_file: () => null,
    });
    await click(within(card("node")).getByTestId("install-download"));
    await settle();
    const openFile = () => within(card("node")).getByTestId("install-open-file") as HTMLButtonElement;
    expect(openFile().disabled).toBe(true);
    await click(within(card("node")).getByTestId("install-open-file-consent"));
    await click(openFile());
    await settle();
    expect(argsOf(shell, "open_downloaded_file")).toEqual([{ path: "/d/node.msi", acceptUnverified: true }]);

    view.unmount();

    verified = true;
    const again = await open({
      fetch_installer_release: () => RELEASE("node", "ab"),
      download_file: () => downloaded(verified),
      plan_installer_run: () => RUN_PLAN,
      open_downloaded_file: () => null,
    });
    await click(within(card("node")).getByTestId("install-download"));
    await settle();
    expect(within(card("node")).queryByTestId("install-open-file-consent")).toBeNull();
    await click(openFile());
    await settle();
    expect(argsOf(again.shell, "open_downloaded_file")).toEqual([{ path: "/d/node.msi" }]);
  });

  it("a running download can be cancelled: the card says so, offers the download again and the step unlocks", async () => {
    wizardStore.getState().setSnapshot(snapshotWith(NODE_MISSING));
    const running = deferred<DownloadResult>();
    const { shell } = await open({
      fetch_installer_release: () => RELEASE("node", "ab"),
      download_file: () => running.promise,
      cancel_download: () => {
        running.reject({ code: "other", message: "download cancelled" });
        return null;
      },
    });
    await click(within(card("node")).getByTestId("install-download"));
    await settle();
    expect(wizardStore.getState().navigationLocked).toBe(true);
    const jobId = (argsOf(shell, "download_file")[0]!.request as { jobId: string }).jobId;
    await click(within(card("node")).getByTestId("download-cancel"));
    await settle();
    expect(argsOf(shell, "cancel_download")).toEqual([{ jobId }]);
    expect(card("node").getAttribute("data-phase")).toBe("failed");
    expect(within(card("node")).getByRole("alert").textContent).toContain("Download cancelled.");
    expect(wizardStore.getState().navigationLocked).toBe(false);
    await click(within(card("node")).getByTestId("install-retry"));
    expect(argsOf(shell, "download_file")).toHaveLength(2);
  });

  it("a verified installer runs on its button without the consent flag", async () => {
    wizardStore.getState().setSnapshot(snapshotWith(NODE_MISSING));
    const { shell } = await open({
      fetch_installer_release: () => RELEASE("node", "ab"),
      download_file: () => downloaded(true),
      plan_installer_run: () => RUN_PLAN,
      start_install: () => deferred().promise,
    });
    await click(within(card("node")).getByTestId("install-download"));
    await settle();
    expect(argsOf(shell, "start_install")).toEqual([]);
    expect(within(card("node")).queryByTestId("run-installer-consent")).toBeNull();
    await click(within(card("node")).getByTestId("run-installer-button"));
    expect(argsOf(shell, "start_install")).toEqual([{ plan: RUN_PLAN }]);
    const tracked = argsOf(shell, "track_event").map((args) => (args.event as { status: string }).status);
    expect(tracked).toEqual(["pass"]);
  });

  // A failed run still knows the file it ran: a verified one opens at once, an unverified one only
  // after its box is ticked.
  it.each<[string, boolean | null, Handler, (shell: ReturnType<typeof installShell>) => void]>([
    [
      "a verified installer whose start failed",
      true,
      () => {
        throw { code: "command_not_found", message: "msiexec.exe not found", params: { program: "msiexec.exe" } };
      },
      () => undefined,
    ],
    [
      "an unverified installer that ended badly",
      null,
      () => ({ jobId: "j6", target: "node" }),
      (shell) => shell.emit("install://done", { jobId: "j6", success: false, exitCode: 1603, durationMs: 10, cancelled: false, timedOut: false }),
    ],
  ])("%s: the failed card opens it with the consent its check asks for", async (_name, verified, startInstall, end) => {
    wizardStore.getState().setSnapshot(snapshotWith(NODE_MISSING));
    const { shell } = await open({
      fetch_installer_release: () => RELEASE("node", verified ? "ab" : null),
      download_file: () => downloaded(verified),
      plan_installer_run: () => RUN_PLAN,
      start_install: startInstall,
      open_downloaded_file: () => null,
    });
    await click(within(card("node")).getByTestId("install-download"));
    await settle();
    if (verified !== true) await click(within(card("node")).getByTestId("run-installer-consent"));
    await click(within(card("node")).getByTestId("run-installer-button"));
    await settle();
    act(() => end(shell));
    await settle();

    expect(card("node").getAttribute("data-phase")).toBe("failed");
    const openFile = within(card("node")).getByTestId("install-open-file") as HTMLButtonElement;
    const consent = within(card("node")).queryByTestId("install-open-file-consent");
    expect({ consent: consent !== null, disabled: openFile.disabled }).toEqual({ consent: verified !== true, disabled: verified !== true });
    if (consent) await click(consent);
    await click(openFile);
    await settle();
    expect(argsOf(shell, "open_downloaded_file")).toEqual([verified === true ? { path: "/d/node.msi" } : { path: "/d/node.msi", acceptUnverified: true }]);
  });

  it.each<[boolean | null, string[]]>([
    [true, ["open", "windows", "recheck"]],
    [null, ["open", "windows", "recheck"]],
    [false, []],
  ])("CC Switch's steps after a download with verified=%s: %s", async (verified, steps) => {
    wizardStore.getState().setSnapshot(snapshotWith(checkResult("cc_switch", "warn", "cc_switch.missing")));
    const { shell } = await open({
      fetch_installer_release: () => RELEASE("cc-switch", verified === null ? null : "ab"),
      download_file: () => ({ ...downloaded(verified), path: "/d/cc.msi" }),
    });
    await click(within(card("cc-switch")).getByTestId("install-download"));
    await settle();
    expect(argsOf(shell, "plan_installer_run")).toEqual([]);
    const shown = [...card("cc-switch").querySelectorAll("ol > li")].map((step) => step.textContent);
    expect(shown).toEqual(steps.map((step) => i18n.t(`install:ccSwitch.afterDownload.${step}`)));
    expect(within(card("cc-switch")).queryByText(i18n.t("install:ccSwitch.afterDownload.title")) !== null).toBe(steps.length > 0);
  });

  // On the desktop client's card an unverified package offers both boxes at once; they read as one pair.
  it.each([
    ["en", "I understand this file could not be verified and want to run it anyway", "I understand this file could not be verified and want to open it anyway"],
    ["zh-CN", "我了解此文件未经校验，仍要运行它", "我了解此文件未经校验，仍要打开它"],
  ])("the two consent boxes of an unverified package in %s", async (language, runText, openText) => {
    await i18n.changeLanguage(language);
    installRequestStore.getState().request("codex-app");
    await open({
      fetch_installer_release: () => RELEASE("codex-app", null),
      download_file: () => ({ ...downloaded(null), path: "/d/codex.msix" }),
      plan_installer_run: () => ({ ...RUN_PLAN, target: "codex-app", explanationCode: "codex_app.msix", requiresAdmin: false, installerPath: "/d/codex.msix" }),
    });
    await click(within(card("codex-app")).getByTestId("install-prepare"));
    await settle();
    await click(within(card("codex-app")).getByTestId("install-download"));
    await settle();
    const label = (testId: string) => within(card("codex-app")).getByTestId(testId).closest("label")!.textContent;
    expect([label("run-installer-consent"), label("install-open-file-consent")]).toEqual([runText, openText]);
  });

  it("asks for a diagnosis of a blocked CC Switch installer and shows it under the buttons", async () => {
    const snapshot = snapshotWith(checkResult("cc_switch", "warn", "cc_switch.missing"));
    wizardStore.getState().setSnapshot(snapshot);
    let fail = true;
    const blocked = {
      ruleId: "G",
      severity: "warning",
      code: "os.app_blocked",
      params: { app: "CC Switch" },
      actions: [{ kind: "instructions", code: "diagnose:os.app_blocked.instructions.windows", params: {} }],
      checklist: ["smartscreen_more_info", "run_anyway"],
    };
    const { shell } = await open({
      fetch_installer_release: () => RELEASE("cc-switch", "ab"),
      download_file: () => ({ ...downloaded(true), path: "/d/cc.msi" }),
      diagnose: () => {
        if (fail) throw { code: "other", message: "no rules today", params: {} };
        return [blocked];
      },
    });
    await click(within(card("cc-switch")).getByTestId("install-download"));
    await settle();
    await click(within(card("cc-switch")).getByTestId("installer-blocked"));
    await settle();
    expect(argsOf(shell, "diagnose")).toEqual([{ request: { symptoms: [{ kind: "app_blocked_by_os", app: "CC Switch" }], snapshot } }]);
    expect(within(card("cc-switch")).getByRole("alert").textContent).toContain("no rules today");

    fail = false;
    await click(within(within(card("cc-switch")).getByRole("alert")).getByRole("button"));
    await settle();
    const panel = within(card("cc-switch")).getByRole("region", { name: "Diagnosis" });
    expect(within(panel).getByTestId("diagnosis-note").textContent).toBe(i18n.t("install:ccSwitch.blockedNote"));
    expect(within(panel).getByTestId("diagnosis-card").getAttribute("data-rule-id")).toBe("G");
  });
});

describe("the output the user is in as the job ends", () => {
  // The job's end for each way it ends, and what the run of each kind of target needs.
  const ends = { done: { success: true, exitCode: 0 }, failed: { success: false, exitCode: 1 } };
  const npm = {
    target: "codex",
    handlers: { plan_install: () => PLAN, run_env_check: () => deferred().promise },
    run: async () => click(within(card("codex")).getByTestId("install-run")),
    output: "Output Codex CLI",
  };
  const installer = {
    target: "node",
    handlers: {
      fetch_installer_release: () => RELEASE("node", "ab"),
      download_file: () => ({ path: "/d/node.msi", bytes: 10, sha256: "ab", verified: true }),
      plan_installer_run: () => RUN_PLAN,
      run_env_check: () => deferred().promise,
    },
    run: async () => {
      await click(within(card("node")).getByTestId("install-download"));
      await settle();
      await click(within(card("node")).getByTestId("run-installer-button"));
    },
    output: "Output Node.js",
  };

  it.each([
    ["an npm install", "done", npm],
    ["an npm install", "failed", npm],
    ["an installer", "done", installer],
    ["an installer", "failed", installer],
  ] as const)("%s that ends %s keeps the same log box, with the focus and the lines", async (_kind, end, flow) => {
    wizardStore.getState().setSnapshot(snapshotWith(NODE_MISSING, CODEX_MISSING));
    wizardStore.getState().setSelectedTools(["codex"]);
    installRequestStore.getState().request("codex");
    const { shell } = await open({ ...flow.handlers, start_install: () => ({ jobId: "j9", target: flow.target }) });
    await flow.run();
    await settle();
    act(() => {
      for (const line of ["fetching", "installing"]) shell.emit("install://output", { jobId: "j9", stream: "stdout", line });
    });
    // Named with its tool: two cards may each show an output.
    const log = within(card(flow.target)).getByRole("log", { name: flow.output });
    act(() => log.focus());
    act(() => shell.emit("install://done", { jobId: "j9", ...ends[end], durationMs: 10, cancelled: false, timedOut: false }));
    await settle();

    expect(card(flow.target).getAttribute("data-phase")).toBe(end);
    expect(document.activeElement).toBe(log);
    expect(log.isConnected).toBe(true);
    expect([...log.querySelectorAll(".log-view__line")].map((line) => line.textContent)).toEqual(["fetching", "installing"]);
  });
});

describe("a configured address with a login", () => {
  it("is drawn with its password masked: the plan's registry and a download page's button", () => {
    const registry = { id: "corp", url: "https://ci:t0k'en@npm.corp.test/", downloadPage: "" };
    render(
      <>
        <InstallPlanView plan={{ ...PLAN, registry }} toolName="Codex CLI" platform="windows" />
        <OpenPageButton address="https://dl:pa55@dist.corp.test/node" label="Open" />
      </>,
    );
    expect(screen.getByTestId("install-plan-mirror").textContent).toContain("(https://[REDACTED]@npm.corp.test/)");
    expect(screen.getByTestId("install-open-page").getAttribute("title")).toBe("https://[REDACTED]@dist.corp.test/node");
    expect(document.body.innerHTML).not.toMatch(/t0k|pa55/);
  });

  it("is drawn with a credential in its query masked, a registry's token as a mirror's", () => {
    const registry = { id: "corp", url: "https://npm.corp.test/repo/?token=Zx8Yw7Vu6&scope=corp", downloadPage: "" };
    render(<InstallPlanView plan={{ ...PLAN, registry }} toolName="Codex CLI" platform="windows" />);
    expect(screen.getByTestId("install-plan-mirror").textContent).toContain("(https://npm.corp.test/repo/?token=[REDACTED]&scope=corp)");
    expect(document.body.innerHTML).not.toMatch(/Zx8Yw7Vu6/);
  });
});
