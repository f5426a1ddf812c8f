import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useStoredVerifyResults, wizardStore } from "../../app/wizardStore";
import type { DiagnosticReport } from "../../bridge/types";
import { i18n } from "../../i18n";
import { deferred, installShell, type Handler } from "../../test/shellStub";
import { diagnosis, FAULT_A, FAULT_C, FAULT_E, verifyResultWith } from "../../test/verifyFixtures";
import { DiagnosisPanel, type DiagnosisPanelProps } from "./DiagnosisPanel";

const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
const REPORT: DiagnosticReport = { generatedAt: "2026-12-14T21:00:00Z", appVersion: "0.1.0", markdown: "# report\n" };
const commands = (shell: { calls: Array<{ cmd: string }> }) => shell.calls.map((call) => call.cmd);

function reportShell(extra: Record<string, Handler> = {}) {
  return installShell({
    build_diagnostic_report: () => REPORT,
    "plugin:dialog|save": () => "/home/u/report.md",
    save_diagnostic_report: () => null,
    "plugin:clipboard-manager|write_text": () => null,
    ...extra,
  });
}

// The panel as a screen shows it, with every verification the wizard holds.
function PanelWithStoredResults(props: Omit<DiagnosisPanelProps, "verifyResults">) {
  return <DiagnosisPanel {...props} verifyResults={useStoredVerifyResults()} />;
}

beforeEach(async () => {
  await i18n.changeLanguage("en");
  wizardStore.getState().reset();
});

afterEach(async () => {
  await i18n.changeLanguage("zh-CN");
});

describe("DiagnosisPanel", () => {
  it("shows the findings most severe first as cards with their texts, checklist, details and fixes", () => {
    installShell();
    render(<DiagnosisPanel diagnoses={[FAULT_C, FAULT_A]} snapshot={null} verifyResults={[]} note="A note" />);
    const panel = screen.getByRole("region", { name: "Diagnosis" });
    expect(within(panel).getByTestId("diagnosis-note").textContent).toBe("A note");
    expect(within(panel).getByText("2 finding(s)")).toBeTruthy();
    const cards = within(panel).getAllByTestId("diagnosis-card");
    expect(cards.map((card) => card.getAttribute("data-rule-id"))).toEqual(["A", "C"]);

    const a = cards[0]!;
    expect(within(a).getByText("Fault A")).toBeTruthy();
    expect(within(a).getByText("Blocking")).toBeTruthy();
    expect(within(a).getByRole("heading", { level: 4 }).textContent).toBe(i18n.t("diagnose:auth.key_checklist.title"));
    expect(within(a).getAllByRole("listitem").map((item) => item.getAttribute("data-step-id"))).toEqual([
      "whitespace",
      "provider_selected",
      "key_valid",
    ]);
    expect(within(a).getByText("HTTP status").nextSibling?.textContent).toBe("401");
    expect(within(a).getByTestId("fix-go_to_step")).toBeTruthy();
  });

  it("falls back to the shared step text, the parameter's own name, and keeps line breaks of the texts", () => {
    installShell();
    const odd = diagnosis("D", "env.conflict", "warning", {
      params: { names: "OPENAI_API_KEY", unlabelled: "x" },
      checklist: ["try_mirror"],
    });
    render(<DiagnosisPanel diagnoses={[odd]} snapshot={null} verifyResults={[]} />);
    const card = screen.getByTestId("diagnosis-card");
    expect(within(card).getByRole("listitem").textContent).toBe(i18n.t("diagnose:steps.try_mirror"));
    expect(within(card).getByText("unlabelled")).toBeTruthy();
    expect(within(card).getByText("Environment variables")).toBeTruthy();
    expect(screen.queryByTestId("fix-actions")).toBeNull();
  });

  it("with nothing found says so and still offers the report", () => {
    installShell();
    render(<DiagnosisPanel diagnoses={[]} snapshot={null} verifyResults={[]} />);
    expect(screen.getByText("No diagnosis available yet.")).toBeTruthy();
    expect(screen.getByTestId("report-copy")).toBeTruthy();
    expect(screen.getByTestId("report-export")).toBeTruthy();
  });
});

describe("ReportActions", () => {
  it("builds the report from the panel's sorted list and every stored verification, then saves where chosen", async () => {
    const shell = reportShell();
    const store = wizardStore.getState();
    store.setVerifyResult("claude-code", verifyResultWith("claude-code"));
    store.setVerifyResult("codex", verifyResultWith("codex", { ok: false }));
    store.setVerifyResult("claude-code", verifyResultWith("claude-code", { ok: false }));
    // A tool verified earlier and deselected since still belongs in the report.
    store.setSelectedTools(["codex"]);
    render(<PanelWithStoredResults diagnoses={[FAULT_C, FAULT_E]} snapshot={null} />);

    fireEvent.click(screen.getByTestId("report-export"));
    await settle();
    expect(commands(shell)).toEqual(["build_diagnostic_report", "plugin:dialog|save", "save_diagnostic_report"]);
    const build = shell.calls[0]!.args as { diagnoses: Array<{ ruleId: string }>; verify: Array<{ tool: string; ok: boolean }> };
    expect(build.diagnoses.map((entry) => entry.ruleId)).toEqual(["E", "C"]);
    expect(build.verify.map((entry) => [entry.tool, entry.ok])).toEqual([
      ["claude-code", false],
      ["codex", false],
    ]);
    expect(shell.calls[1]!.args).toEqual({
      options: { defaultPath: "quorvalent-onboarding-report.md", filters: [{ name: "Markdown", extensions: ["md"] }] },
    });
    expect(shell.calls[2]!.args).toEqual({ path: "/home/u/report.md", markdown: "# report\n" });
    expect(screen.getByTestId("report-saved").textContent).toBe("Report saved to: /home/u/report.md");
  });

  it("a cancel builds once and saves nothing; a failed build opens no dialog; a refused path shows the error", async () => {
    let failBuild = false;
    let dialogAnswer: string | null = null;
    const shell = reportShell({
      build_diagnostic_report: () => {
        if (failBuild) throw { code: "serde", message: "bad record", params: {} };
        return REPORT;
      },
      "plugin:dialog|save": () => dialogAnswer,
      save_diagnostic_report: () => {
        throw { code: "invalid_input", message: "invalid input: report must be saved as .md", params: {} };
      },
    });
    render(<DiagnosisPanel diagnoses={[FAULT_A]} snapshot={null} verifyResults={[]} />);

    fireEvent.click(screen.getByTestId("report-export"));
    await settle();
    expect(commands(shell)).toEqual(["build_diagnostic_report", "plugin:dialog|save"]);
    expect(screen.getByTestId("report-cancelled").textContent).toBe("Export cancelled.");

    shell.calls.length = 0;
    failBuild = true;
    fireEvent.click(screen.getByTestId("report-export"));
    await settle();
    expect(commands(shell)).toEqual(["build_diagnostic_report"]);
    expect(screen.queryByTestId("report-cancelled")).toBeNull();
    const alert = screen.getByRole("alert");
    expect(alert.getAttribute("data-error-code")).toBe("serde");
    expect(alert.textContent).toContain("The diagnostic report could not be generated.");

    failBuild = false;
    dialogAnswer = "/home/u/report.txt";
    fireEvent.click(screen.getByTestId("report-export"));
    await settle();
    expect(screen.getByRole("alert").getAttribute("data-error-code")).toBe("invalid_input");
    expect(screen.queryByTestId("report-saved")).toBeNull();
  });

  it("clears the saved line when the next export starts, and holds both buttons while one runs", async () => {
    const second = deferred<DiagnosticReport>();
    let builds = 0;
    reportShell({ build_diagnostic_report: () => (++builds === 1 ? REPORT : second.promise) });
    render(<DiagnosisPanel diagnoses={[]} snapshot={null} verifyResults={[]} />);

    fireEvent.click(screen.getByTestId("report-export"));
    await settle();
    expect(screen.getByTestId("report-saved")).toBeTruthy();

    fireEvent.click(screen.getByTestId("report-export"));
    await settle();
    expect(screen.queryByTestId("report-saved")).toBeNull();
    expect(screen.getByTestId("report-export").textContent).toBe("Generating report…");
    expect((screen.getByTestId("report-copy") as HTMLButtonElement).disabled).toBe(true);
    await act(async () => second.resolve(REPORT));
    await settle();
    expect(screen.getByTestId("report-saved")).toBeTruthy();
  });

  it("copies the report to the clipboard and says so", async () => {
    const shell = reportShell();
    render(<DiagnosisPanel diagnoses={[FAULT_A]} snapshot={null} verifyResults={[]} />);
    fireEvent.click(screen.getByTestId("report-copy"));
    await settle();
    expect(shell.calls.find((call) => call.cmd === "plugin:clipboard-manager|write_text")?.args).toEqual({ text: "# report\n" });
    // Its name, without the label kept invisible for its width, says what it copied: the card's report.
    expect(screen.getByRole("button", { name: /^Copied\b/ })).toBe(screen.getByTestId("report-copy"));
  });
});
