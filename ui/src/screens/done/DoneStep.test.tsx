import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { appStore } from "../../app/appStore";
import { installRequestStore } from "../../app/installRequestStore";
import { CODEX_IDE_EXTENSION_PAGE } from "../../app/site";
import { wizardDefaults, wizardStore } from "../../app/wizardStore";
import type { AppConfig } from "../../bridge/types";
import { i18n } from "../../i18n";
import { installShell } from "../../test/shellStub";
import { verifyResult } from "../../test/verifyFixtures";
import { DoneStep } from "./DoneStep";

const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));

function settings({ endpoint = "", supportContact = "it-help@example.com" } = {}): AppConfig {
  return {
    company: { name: "Quorvalent", supportContact },
    tools: [
      { id: "codex", binary: "codex" },
      { id: "claude-code", binary: " " },
    ],
    telemetry: { enabled: false, endpoint, flushIntervalSeconds: 60 },
  } as unknown as AppConfig;
}

const tracked = (shell: ReturnType<typeof installShell>) => shell.calls.filter((call) => call.cmd === "track_event").map((call) => call.args.event);

async function open(config: AppConfig) {
  appStore.setState({ config });
  const shell = installShell({ track_event: () => null, open_external: () => Promise.reject("no browser") });
  const view = render(<DoneStep />);
  await settle();
  return { shell, view };
}

beforeEach(async () => {
  await i18n.changeLanguage("en");
  wizardStore.getState().reset();
  wizardStore.setState({ step: "done", furthestStep: "done" });
  installRequestStore.getState().reset();
});

afterEach(async () => {
  appStore.setState({ config: null });
  await i18n.changeLanguage("zh-CN");
});

describe("DoneStep", () => {
  it("shows a pass for the verified tool, a warning with the way back for the other, and the launch options in order", async () => {
    wizardStore.setState({ selectedTools: ["claude-code", "codex"], verifyResults: { codex: verifyResult("codex", true, "1.2.3") } });
    const { shell } = await open(settings({ endpoint: "https://telemetry.example.com" }));

    const codex = screen.getByTestId("done-tool-codex");
    expect(within(codex).getByText("Verified · version 1.2.3").closest("[data-status]")!.getAttribute("data-status")).toBe("pass");
    expect(within(codex).queryByTestId("done-back-to-verify")).toBeNull();
    const claude = screen.getByTestId("done-tool-claude-code");
    expect(within(claude).getByText("Not verified yet").closest("[data-status]")!.getAttribute("data-status")).toBe("warn");
    fireEvent.click(within(claude).getByTestId("done-back-to-verify"));
    expect(wizardStore.getState().step).toBe("verify");

    const options = Array.from(screen.getByTestId("done-launch").querySelectorAll("[data-option]"));
    expect(options.map((option) => option.getAttribute("data-option"))).toEqual(["codex-client", "codex-cli", "claude-code"]);
    expect(screen.getByTestId("launch-codex-cli").textContent).toContain("Command for Codex CLI");
    expect(screen.getByTestId("launch-claude-code").querySelector("[data-selectable]")!.textContent).toBe("claude");
    expect(screen.getByTestId("done-help-hint").textContent).toBe(
      "If anything goes wrong later, run this tool again and use the diagnosis in the “Verify” step, or contact it-help@example.com.",
    );
    expect(tracked(shell)).toEqual([{ name: "wizard_done", step: "done", status: "fail", durationMs: null, errorClass: null, ruleId: null }]);
  });

  it("reports the end once per opening, only with an endpoint, whatever changes while it is open", async () => {
    wizardStore.setState({ selectedTools: ["codex"], verifyResults: { codex: verifyResult("codex", true) } });
    const { shell, view } = await open(settings({ endpoint: "https://telemetry.example.com" }));
    expect(screen.getByTestId("done-tool-codex").textContent).toContain("Verified");

    act(() => wizardStore.getState().setVerifyResult("codex", verifyResult("codex", false)));
    act(() => appStore.setState({ config: settings({ endpoint: "https://other.example.com" }) }));
    await settle();
    expect(screen.getByTestId("done-tool-codex").textContent).toContain("Verification did not pass");
    expect(tracked(shell).map((event) => (event as { status: string }).status)).toEqual(["ok"]);

    view.unmount();
    render(<DoneStep />);
    await settle();
    expect(tracked(shell).map((event) => (event as { status: string }).status)).toEqual(["ok", "fail"]);

    const quiet = await open(settings({ endpoint: "" }));
    expect(tracked(quiet.shell)).toEqual([]);
  });

  it("without tools or a support contact it says so, offers nothing to launch, and the end counts as failed", async () => {
    wizardStore.setState({ selectedTools: [] });
    const { shell } = await open(settings({ endpoint: "https://telemetry.example.com", supportContact: "   " }));
    expect(screen.getByTestId("done-summary").textContent).toContain("No tools were selected.");
    expect(screen.getByTestId("done-launch").querySelectorAll("[data-option]")).toHaveLength(0);
    expect(screen.getByTestId("done-help-hint").textContent).toBe(
      "If anything goes wrong later, run this tool again and use the diagnosis in the “Verify” step.",
    );
    expect(tracked(shell)).toEqual([expect.objectContaining({ status: "fail" })]);
  });

  it("opens the IDE page without waiting, opens help on the FAQ, and starts over from a clean wizard", async () => {
    wizardStore.setState({ selectedTools: ["codex"], verifyResults: { codex: verifyResult("codex", true) }, telemetryOptIn: true });
    installRequestStore.getState().request("node");
    installRequestStore.getState().skip("cc-switch");
    const { shell } = await open(settings());

    fireEvent.click(screen.getByTestId("launch-open-ide-page"));
    await settle();
    expect(shell.calls.filter((call) => call.cmd === "open_external").map((call) => call.args)).toEqual([{ url: CODEX_IDE_EXTENSION_PAGE }]);
    expect(CODEX_IDE_EXTENSION_PAGE).toMatch(/^https:\/\//);
    expect(screen.getByTestId("launch-open-ide-page").getAttribute("title")).toBeNull();

    fireEvent.click(screen.getByTestId("done-open-help"));
    expect(wizardStore.getState()).toMatchObject({ helpOpen: true, helpSectionId: "faq" });

    fireEvent.click(screen.getByTestId("done-start-over"));
    expect(wizardStore.getState()).toMatchObject(wizardDefaults());
    expect(installRequestStore.getState()).toMatchObject({ requested: [], skipped: [] });
  });
});
