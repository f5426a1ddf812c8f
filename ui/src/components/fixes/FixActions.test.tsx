import { act, fireEvent, render as renderAlone, screen, within } from "@testing-library/react";
import type { ReactElement } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { appStore } from "../../app/appStore";
import { wizardStore } from "../../app/wizardStore";
import type { AppConfig, EnvCleanupPlan, EnvCleanupResult, FixAction, PathRepairPlan } from "../../bridge/types";
import { i18n } from "../../i18n";
import { deepFreeze } from "../../test/checkFixtures";
import { deferred, installShell } from "../../test/shellStub";
import { WizardServicesProvider } from "../../app/WizardServicesProvider";
import { FixActions } from "./FixActions";

// The element as the application draws it: the wizard's services behind it.
const render = (ui: ReactElement) => renderAlone(ui, { wrapper: WizardServicesProvider });

const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));

// The repair dialogs are chunks of their own: have their code at hand before a test opens one.
beforeAll(async () => {
  await Promise.all([import("./PathRepairDialog"), import("./EnvCleanupDialog")]);
}, 60_000); // a first compilation on a busy machine may take long

const SECRET = "sk-live-9f8e7d6c5b4a3210";
const CLEANUP_PLAN: EnvCleanupPlan = deepFreeze({
  platform: "windows",
  requiresAdmin: true,
  items: [
    {
      name: "OPENAI_API_KEY",
      source: { kind: "user_registry", location: "HKCU\\Environment" },
      value: SECRET,
      line: null,
      action: "delete_user_registry",
      displayCommand: 'reg delete "HKCU\\Environment" /v OPENAI_API_KEY /f',
    },
    {
      name: "OPENAI_API_KEY",
      source: { kind: "shell_rc", location: "~/.bashrc" },
      value: SECRET,
      line: `export OPENAI_API_KEY=${SECRET}`,
      action: "comment_out_rc_line",
      displayCommand: `# comment out export OPENAI_API_KEY=${SECRET} (backup first)`,
    },
    {
      name: "OPENAI_API_KEY",
      source: { kind: "process", location: "process" },
      value: SECRET,
      line: null,
      action: "none",
      displayCommand: "",
    },
  ],
});
const CLEAN: FixAction[] = [{ kind: "clean_env_vars", names: ["OPENAI_API_KEY"] }];
const PATH_FIX: FixAction[] = [{ kind: "repair_path", dir: "C:\\nodejs" }];
const PATH_PLAN: PathRepairPlan = deepFreeze({
  dir: "C:\\nodejs",
  platform: "windows",
  location: "HKCU\\Environment\\Path",
  displayCommand: 'reg add "HKCU\\Environment" /v Path /t REG_EXPAND_SZ /d "C:\\nodejs"',
  alreadyPresent: true,
  createsBackup: false,
});

beforeEach(async () => {
  await i18n.changeLanguage("en");
  wizardStore.getState().reset();
});

afterEach(async () => {
  appStore.setState({ config: null });
  await i18n.changeLanguage("zh-CN");
});

describe("EnvCleanupDialog", () => {
  it("keeps full values out of the document until Show, then applies the very plan it was given", async () => {
    const result: EnvCleanupResult = {
      removed: ["OPENAI_API_KEY ← HKCU\\Environment"],
      failed: ["OPENAI_API_KEY: set only in this process"],
      backups: ["~/.bashrc.quorvalent-1.bak"],
    };
    const shell = installShell({ plan_env_cleanup: () => CLEANUP_PLAN, apply_env_cleanup: () => result });
    const onRerun = vi.fn();
    render(<FixActions fixes={CLEAN} onRerun={onRerun} />);
    const button = screen.getByTestId("fix-clean_env_vars");
    expect(button.getAttribute("title")).toBe("OPENAI_API_KEY");
    fireEvent.click(button);
    await settle();

    expect(shell.calls[0]).toEqual({ cmd: "plan_env_cleanup", args: { names: ["OPENAI_API_KEY"] } });
    const dialog = screen.getByTestId("env-cleanup-dialog");
    expect(document.body.innerHTML).not.toContain(SECRET);
    const items = within(dialog).getAllByTestId("env-cleanup-item");
    expect(items.map((item) => item.getAttribute("data-action"))).toEqual(["delete_user_registry", "comment_out_rc_line", "none"]);
    // A command that holds no value stays readable; the profile line's command is masked with the value.
    expect(items[0]!.textContent).toContain('reg delete "HKCU\\Environment" /v OPENAI_API_KEY /f');
    expect(within(items[1]!).getAllByText("(hidden)")).toHaveLength(3);
    expect(within(dialog).getByRole("alert").textContent).toContain("administrator rights");
    expect(screen.getByTestId("env-cleanup-dialog-confirm").textContent).toBe("Remove them (needs administrator rights)");

    const toggle = screen.getByTestId("env-cleanup-show-values");
    expect(toggle.getAttribute("aria-pressed")).toBe("false");
    fireEvent.click(toggle);
    expect(toggle.getAttribute("aria-pressed")).toBe("true");
    expect(toggle.textContent).toBe("Hide full values");
    expect(within(items[0]!).getByText(SECRET)).toBeTruthy();
    expect(items[1]!.textContent).toContain(`# comment out export OPENAI_API_KEY=${SECRET} (backup first)`);
    fireEvent.click(toggle);
    expect(document.body.innerHTML).not.toContain(SECRET);

    await act(async () => fireEvent.click(screen.getByTestId("env-cleanup-dialog-confirm")));
    await settle();
    const apply = shell.calls.find((call) => call.cmd === "apply_env_cleanup")!;
    expect(apply.args).toEqual({ plan: CLEANUP_PLAN });
    expect(screen.queryByTestId("env-cleanup-dialog")).toBeNull();
    expect(onRerun).toHaveBeenCalledTimes(1);

    const outcome = screen.getByTestId("remediation-outcome");
    expect(outcome.getAttribute("data-variant")).toBe("warning");
    expect(outcome.textContent).toContain("Removed: OPENAI_API_KEY ← HKCU\\Environment");
    expect(outcome.textContent).toContain("Could not remove: OPENAI_API_KEY: set only in this process");
    expect(outcome.textContent).toContain("Backups: ~/.bashrc.quorvalent-1.bak");
    expect(outcome.textContent).toContain("Close every terminal window");
  });

  it("a plan of process-only items says so, and confirming it reports that nothing was removed", async () => {
    const plan = deepFreeze({ ...CLEANUP_PLAN, requiresAdmin: false, items: [CLEANUP_PLAN.items[2]!] });
    installShell({ plan_env_cleanup: () => plan, apply_env_cleanup: () => ({ removed: [], failed: [], backups: [] }) });
    render(<FixActions fixes={CLEAN} />);
    fireEvent.click(screen.getByTestId("fix-clean_env_vars"));
    await settle();
    const dialog = screen.getByTestId("env-cleanup-dialog");
    expect(within(dialog).getAllByText(/only set in the current process/)).toHaveLength(2);
    expect(screen.getByTestId("env-cleanup-dialog-confirm").textContent).toBe("Remove them");
    await act(async () => fireEvent.click(screen.getByTestId("env-cleanup-dialog-confirm")));
    await settle();
    const outcome = screen.getByTestId("remediation-outcome");
    expect(outcome.getAttribute("data-variant")).toBe("success");
    expect(outcome.textContent).toContain("No variable was removed.");
  });
});

describe("PathRepairDialog", () => {
  it("a plan that fails closes the dialog and shows the error with its code under the buttons", async () => {
    installShell({
      plan_path_repair: () => {
        throw { code: "invalid_input", message: "invalid input: directory does not exist: C:\\nodejs", params: {} };
      },
    });
    render(<FixActions fixes={PATH_FIX} />);
    fireEvent.click(screen.getByTestId("fix-repair_path"));
    await settle();
    expect(screen.queryByTestId("path-repair-dialog")).toBeNull();
    const failure = screen.getByTestId("fix-error");
    expect(failure.textContent).toContain("Invalid input.");
    expect(failure.textContent).toContain("Error code: invalid_input");
  });

  it("cancelling while planning drops the plan; cancelling while applying still reports the outcome", async () => {
    const planned = deferred<PathRepairPlan>();
    const applied = deferred<unknown>();
    let plans = 0;
    const shell = installShell({
      plan_path_repair: () => (++plans === 1 ? planned.promise : PATH_PLAN),
      apply_path_repair: () => applied.promise,
    });
    const onRerun = vi.fn();
    render(<FixActions fixes={PATH_FIX} onRerun={onRerun} />);

    fireEvent.click(screen.getByTestId("fix-repair_path"));
    expect(screen.getByTestId("path-repair-dialog").textContent).toContain("Preparing…");
    fireEvent.click(screen.getByTestId("path-repair-dialog-cancel"));
    await act(async () => planned.resolve(PATH_PLAN));
    expect(screen.queryByTestId("path-repair-dialog")).toBeNull();
    expect(screen.queryByTestId("remediation-outcome")).toBeNull();
    expect(screen.queryByTestId("fix-error")).toBeNull();

    fireEvent.click(screen.getByTestId("fix-repair_path"));
    await settle();
    expect(screen.getByTestId("path-repair-already-present")).toBeTruthy();
    fireEvent.click(screen.getByTestId("path-repair-dialog-confirm"));
    fireEvent.click(screen.getByTestId("path-repair-dialog-cancel"));
    expect(screen.queryByTestId("path-repair-dialog")).toBeNull();
    await act(async () => applied.resolve({ changed: false, location: "HKCU\\Environment\\Path", backupPath: null }));

    expect(shell.calls.filter((call) => call.cmd === "apply_path_repair").map((call) => call.args)).toEqual([{ plan: PATH_PLAN }]);
    expect(screen.getByTestId("remediation-outcome").textContent).toContain("PATH already contained C:\\nodejs; nothing was changed.");
    expect(onRerun).toHaveBeenCalledTimes(1);
  });

  it("a failed apply shows the error, no outcome and asks for no re-check", async () => {
    installShell({
      plan_path_repair: () => PATH_PLAN,
      apply_path_repair: () => {
        throw { code: "invalid_input", message: "invalid input: PATH repair plan does not match the current machine state", params: {} };
      },
    });
    const onRerun = vi.fn();
    render(<FixActions fixes={PATH_FIX} onRerun={onRerun} />);
    fireEvent.click(screen.getByTestId("fix-repair_path"));
    await settle();
    await act(async () => fireEvent.click(screen.getByTestId("path-repair-dialog-confirm")));
    await settle();
    expect(screen.getByTestId("fix-error")).toBeTruthy();
    expect(screen.queryByTestId("remediation-outcome")).toBeNull();
    expect(onRerun).not.toHaveBeenCalled();
  });
});

describe("FixActions buttons", () => {
  it("renders nothing for no fixes, and no re-run button without a host action", () => {
    const { container, rerender } = render(<FixActions fixes={[]} />);
    expect(container.innerHTML).toBe("");
    rerender(<FixActions fixes={[{ kind: "rerun" }]} />);
    expect(screen.queryByTestId("fix-rerun")).toBeNull();
  });

  it("instructions unfold independently in list order and fold again on a second click", () => {
    installShell();
    const codex = { id: "codex", displayName: "Codex CLI", binary: "codex" };
    appStore.setState({ config: { tools: [codex] } as unknown as AppConfig });
    render(
      <FixActions
        fixes={[
          { kind: "instructions", code: "checks:tool.instructions.not_on_path", params: { tool: "Codex CLI", dir: "C:\\npm" } },
          { kind: "instructions", code: "checks:windows_terminal.instructions.install", params: {} },
        ]}
      />,
    );
    const [first, second] = screen.getAllByTestId("fix-instructions");
    fireEvent.click(second!);
    fireEvent.click(first!);
    const texts = screen.getAllByTestId("fix-instructions-text");
    expect(texts.map((text) => text.id)).toEqual([first!.getAttribute("aria-controls"), second!.getAttribute("aria-controls")]);
    // The tool by its name, the command to type by the program its install puts on PATH.
    expect(texts[0]!.textContent).toContain("Codex CLI is already installed");
    expect(texts[0]!.textContent).toContain("type codex --version");
    expect(first!.textContent).toBe("Hide instructions");
    fireEvent.click(first!);
    expect(screen.getAllByTestId("fix-instructions-text")).toHaveLength(1);
    expect(first!.getAttribute("aria-expanded")).toBe("false");
  });

  it("install goes to the install step, or to the host's action when there is one", () => {
    const onInstall = vi.fn();
    const { rerender } = render(<FixActions fixes={[{ kind: "install", tool: "cc-switch" }]} onInstall={onInstall} />);
    const button = screen.getByTestId("fix-install");
    expect(button.textContent).toBe("Install CC Switch");
    fireEvent.click(button);
    expect(onInstall).toHaveBeenCalledWith("cc-switch");
    expect(wizardStore.getState().step).toBe("welcome");
    rerender(<FixActions fixes={[{ kind: "install", tool: "cc-switch" }]} />);
    fireEvent.click(screen.getByTestId("fix-install"));
    expect(wizardStore.getState().step).toBe("install");
  });

  it("opening a page that fails shows the error; an unknown label code shows itself", async () => {
    installShell({
      open_system_uri: () => {
        throw { code: "config", message: "configuration error: no store product id", params: {} };
      },
    });
    render(
      <FixActions
        fixes={[
          { kind: "open_url", url: "https://example.test/get", labelCode: "brand_new_label" },
          { kind: "open_system_uri", uri: "ms_store_codex_app" },
        ]}
      />,
    );
    expect(screen.getByTestId("fix-open_url").textContent).toBe("Open brand_new_label");
    await act(async () => fireEvent.click(screen.getByTestId("fix-open_system_uri")));
    expect(screen.getByTestId("fix-error").textContent).toContain("Error code: config");
    await act(async () => fireEvent.click(screen.getByTestId("fix-open_url")));
    expect(screen.getByTestId("fix-error").textContent).toContain("Command open_external not found");
  });
});
