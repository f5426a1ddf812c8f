import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { computeAccessibleName } from "dom-accessibility-api";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { appStore } from "../../app/appStore";
import { wizardStore } from "../../app/wizardStore";
import type { AppConfig, Diagnosis, VerifyResult } from "../../bridge/types";
import { i18n } from "../../i18n";
import { snapshotWith } from "../../test/checkFixtures";
import { drawnText } from "../../test/drawnText";
import { deferred, installShell, type Handler } from "../../test/shellStub";
import { FAULT_A, FAULT_C, FAULT_NET, verifyResultWith } from "../../test/verifyFixtures";
import { VerifyStep } from "./VerifyStep";

const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
const KEY = "sk-distinctive-test-key-0042";
const CONFIG = {
  gateway: {
    baseUrl: "https://gw.example.com/v1",
    protocol: "responses",
    presetProviderName: "Company",
    defaultModel: "gpt-x",
    defaultReasoningEffort: "",
    claudeCode: { baseUrl: "", defaultModel: "" },
  },
  tools: [
    { id: "codex", displayName: "Codex CLI", npmPackage: "@x/codex", binary: "codex", versionArgs: ["-V"], configDir: "" },
    { id: "claude-code", displayName: "Claude Code", npmPackage: "@x/claude", binary: "claude", versionArgs: [], configDir: "" },
  ],
} as unknown as AppConfig;

const AUTH_FAILED: VerifyResult = verifyResultWith("codex", {
  ok: false,
  gateway: { ok: false, httpStatus: 401, latencyMs: 80, errorClass: "auth", message: "invalid key [REDACTED]" },
  diagnoses: [FAULT_A],
});

const card = (tool: string) => screen.getByTestId(`verify-card-${tool}`);
const nextButton = () => screen.getByTestId("wizard-next") as HTMLButtonElement;
const calls = (shell: { calls: Array<{ cmd: string; args: Record<string, unknown> }> }, cmd: string) =>
  shell.calls.filter((call) => call.cmd === cmd).map((call) => call.args);

/** Every place in the document that still holds the typed key: text, attributes, field values. */
function keyLeaks(): string[] {
  const leaks: string[] = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
  for (let node: Node | null = walker.currentNode; node; node = walker.nextNode()) {
    if (node.nodeType === Node.TEXT_NODE && node.textContent?.includes(KEY)) leaks.push(`text in ${node.parentElement?.tagName}`);
    if (!(node instanceof Element)) continue;
    for (const attribute of Array.from(node.attributes)) if (attribute.value.includes(KEY)) leaks.push(`${node.tagName}@${attribute.name}`);
    if (node instanceof HTMLInputElement && node.value.includes(KEY)) leaks.push(`${node.tagName} value`);
  }
  return leaks;
}

function open(tools: VerifyResult["tool"][], handlers: Record<string, Handler>) {
  wizardStore.getState().setSelectedTools(tools);
  const shell = installShell({ track_event: () => null, ...handlers });
  const view = render(<VerifyStep />);
  return { shell, view };
}

function fillGateway(within_: HTMLElement, values: { baseUrl?: string; model?: string; apiKey?: string }) {
  fireEvent.click(within(within_).getByTestId("verify-gateway-toggle"));
  if (values.baseUrl !== undefined) fireEvent.change(within(within_).getByTestId("verify-base-url"), { target: { value: values.baseUrl } });
  if (values.model !== undefined) fireEvent.change(within(within_).getByTestId("verify-model"), { target: { value: values.model } });
  if (values.apiKey !== undefined) fireEvent.change(within(within_).getByTestId("verify-api-key"), { target: { value: values.apiKey } });
}

beforeEach(async () => {
  await i18n.changeLanguage("en");
  wizardStore.getState().reset();
  wizardStore.getState().goTo("verify");
  appStore.setState({ info: null, config: CONFIG, loading: false, error: null });
});

afterEach(async () => {
  await i18n.changeLanguage("zh-CN");
});

describe("VerifyStep", () => {
  it("sends the gateway test with the key as typed, empties the key at once, and diagnoses a failure", async () => {
    const answer = deferred<VerifyResult>();
    const { shell } = open(["codex"], { verify_setup: () => answer.promise });
    const codex = card("codex");
    expect(within(codex).getByText("Runs codex --version in a fresh session to confirm the command can be found and executed.")).toBeTruthy();
    fillGateway(codex, { baseUrl: "  https://gw.example.com/v1  ", model: " gpt-x ", apiKey: ` ${KEY} ` });
    expect(within(codex).getByText("Protocol: Responses")).toBeTruthy();
    expect(within(codex).getByTestId("verify-api-key").getAttribute("value") ?? "").not.toContain(KEY);

    fireEvent.click(within(codex).getByTestId("verify-run"));
    await settle();
    expect(calls(shell, "verify_setup")).toEqual([
      { request: { tool: "codex", gateway: { baseUrl: "https://gw.example.com/v1", apiKey: ` ${KEY} `, model: "gpt-x", protocol: "responses" } } },
    ]);
    expect((within(codex).getByTestId("verify-api-key") as HTMLInputElement).value).toBe("");
    expect(within(codex).getByTestId("verify-run").textContent).toBe("Verifying…");

    await act(async () => answer.resolve(AUTH_FAILED));
    await settle();
    expect(wizardStore.getState().verifyResults.codex).toBe(AUTH_FAILED);
    expect(within(codex).getByTestId("verify-overall").textContent).toBe("Codex CLI is not working yet — see the diagnosis below.");
    const panel = within(codex).getByRole("region", { name: "Diagnosis" });
    expect(within(panel).getByTestId("diagnosis-note").textContent).toBe(i18n.t("verify:diagnosis.autoOpened"));
    expect(within(panel).getAllByTestId("diagnosis-card").map((entry) => entry.getAttribute("data-rule-id"))).toEqual(["A"]);
    expect(calls(shell, "track_event")).toEqual([
      { event: expect.objectContaining({ name: "step_result", step: "verify", status: "fail", errorClass: "auth", ruleId: "A" }) },
    ]);
    expect(nextButton().disabled).toBe(true);
    expect(keyLeaks()).toEqual([]);

    // The key went with the first request: verifying again asks for it, and sends nothing.
    fireEvent.click(within(codex).getByTestId("verify-run"));
    expect(within(codex).getByTestId("verify-missing").textContent).toBe(i18n.t("verify:gateway.missingFields"));
    expect(calls(shell, "verify_setup")).toHaveLength(1);
  });

  it("merges a diagnosis with the full snapshot into the result's own, each finding once", async () => {
    const snapshot = snapshotWith();
    wizardStore.getState().setSnapshot(snapshot);
    wizardStore.getState().setVerifyResult("codex", { ...AUTH_FAILED, runningTerminals: [{ pid: 7, name: "pwsh" }] });
    const twinOfA: Diagnosis = { ...FAULT_A, params: { tool: "codex" } };
    const { shell } = open(["codex"], { diagnose: () => [twinOfA, FAULT_NET, FAULT_C] });
    const codex = card("codex");

    // The panel opens by itself for a stored failure.
    fireEvent.click(within(codex).getByTestId("verify-run-diagnosis"));
    await settle();
    expect(calls(shell, "diagnose")).toEqual([
      {
        request: {
          symptoms: [
            { kind: "http_status", status: 401, tool: "codex" },
            { kind: "no_effect_after_config", tool: "codex" },
          ],
          snapshot,
        },
      },
    ]);
    const cards = within(codex).getAllByTestId("diagnosis-card");
    expect(cards.map((entry) => entry.getAttribute("data-rule-id"))).toEqual(["A", "NET", "C"]);
    expect(within(cards[0]!).getByText("HTTP status")).toBeTruthy();
    expect(within(codex).getByTestId("diagnosis-note").textContent).toBe(i18n.t("verify:diagnosis.merged"));

    fireEvent.click(within(codex).getByTestId("verify-diagnosis-toggle"));
    expect(within(codex).queryByRole("region", { name: "Diagnosis" })).toBeNull();
    expect(within(codex).getByTestId("verify-diagnosis-toggle").getAttribute("aria-expanded")).toBe("false");
  });

  it("asks for missing gateway values before sending anything, and warns of an address that is not https", () => {
    const { shell } = open(["claude-code"], { verify_setup: () => verifyResultWith("claude-code") });
    const claude = card("claude-code");
    fillGateway(claude, { model: "  ", apiKey: KEY });
    expect((within(claude).getByTestId("verify-base-url") as HTMLInputElement).value).toBe("https://gw.example.com");
    expect(within(claude).getByText("Protocol: Anthropic Messages")).toBeTruthy();
    fireEvent.click(within(claude).getByTestId("verify-run"));
    expect(within(claude).getByTestId("verify-missing")).toBeTruthy();
    expect(calls(shell, "verify_setup")).toEqual([]);
    fireEvent.change(within(claude).getByTestId("verify-model"), { target: { value: "sonnet" } });
    expect(within(claude).queryByTestId("verify-missing")).toBeNull();

    expect(within(claude).queryByTestId("verify-not-https")).toBeNull();
    fireEvent.change(within(claude).getByTestId("verify-base-url"), { target: { value: "http://example.invalid" } });
    expect(within(claude).getByTestId("verify-not-https")).toBeTruthy();
  });

  it("draws a configured address's password masked except while its field is edited, and sends it whole", async () => {
    const whole = "https://team:it's-Pw9@gw.example.com/v1";
    const drawn = "https://[REDACTED]@gw.example.com/v1";
    appStore.setState({ config: { ...CONFIG, gateway: { ...CONFIG.gateway, baseUrl: whole } } });
    const result = verifyResultWith("codex", {
      ok: false,
      gateway: { ok: false, httpStatus: 401, latencyMs: 80, errorClass: "auth", message: "POST https://bob:hunter2@gw.example.com/v1/responses answered 401" },
    });
    const { shell } = open(["codex"], { verify_setup: () => result });
    const codex = card("codex");
    fillGateway(codex, { apiKey: KEY });
    const field = within(codex).getByTestId("verify-base-url") as HTMLInputElement;
    expect(drawnText(field)).toBe(drawn);
    act(() => field.focus());
    expect(drawnText(field)).toBe(whole);
    act(() => field.blur());
    expect(drawnText(field)).toBe(drawn);
    expect(field.value).toBe(whole);

    fireEvent.click(within(codex).getByTestId("verify-run"));
    await settle();
    expect(calls(shell, "verify_setup")).toEqual([
      { request: { tool: "codex", gateway: { baseUrl: whole, apiKey: KEY, model: "gpt-x", protocol: "responses" } } },
    ]);
    expect(within(codex).getByTestId("gateway-check").textContent).toContain(`POST ${drawn}/responses answered 401`);
    // Drawn nowhere: the field holds the address whole, but the mask is drawn over it.
    for (const password of ["Pw9", "hunter2"]) expect(document.body.innerHTML.replace(field.outerHTML, "")).not.toContain(password);
    expect(drawnText(field)).toBe(drawn);
  });

  it("lets the user finish only when every selected tool works, or when finishing anyway", async () => {
    const results: Record<string, VerifyResult> = {
      codex: verifyResultWith("codex"),
      "claude-code": verifyResultWith("claude-code", {
        ok: false,
        cli: { ok: false, version: null, path: null, outputTail: null, errorClass: "command_not_found" },
      }),
    };
    const { shell } = open(["codex", "claude-code"], {
      verify_setup: (args) => results[(args.request as { tool: string }).tool],
    });
    expect(nextButton().disabled).toBe(true);
    fireEvent.click(within(card("codex")).getByTestId("verify-run"));
    fireEvent.click(within(card("claude-code")).getByTestId("verify-run"));
    await settle();
    expect(calls(shell, "verify_setup").map((args) => args.request)).toEqual([
      { tool: "codex", gateway: null },
      { tool: "claude-code", gateway: null },
    ]);
    expect(nextButton().disabled).toBe(true);
    fireEvent.click(screen.getByTestId("verify-finish-anyway"));
    expect(nextButton().disabled).toBe(false);
    fireEvent.click(nextButton());
    expect(wizardStore.getState().step).toBe("done");
  });

  it("with both tools failing, each card's controls and its diagnosis's are named with the tool, once, in both languages", async () => {
    const failed = (tool: VerifyResult["tool"], fault: Diagnosis) => verifyResultWith(tool, { ok: false, diagnoses: [fault] });
    open(["codex", "claude-code"], {
      verify_setup: (args) => failed((args.request as { tool: VerifyResult["tool"] }).tool, FAULT_C),
    });
    fireEvent.click(within(card("codex")).getByTestId("verify-run"));
    fireEvent.click(within(card("claude-code")).getByTestId("verify-run"));
    await settle();
    expect(screen.getAllByTestId("diagnosis-panel")).toHaveLength(2);
    for (const tool of ["Codex CLI", "Claude Code"]) {
      for (const name of [
        `Verify again ${tool}`,
        `Run diagnosis with full snapshot Diagnosis ${tool}`,
        `Copy diagnostic report Diagnosis ${tool}`,
        `Export report… Diagnosis ${tool}`,
      ]) {
        expect(screen.getByRole("button", { name })).toBeTruthy();
      }
    }
    for (const language of ["en", "zh-CN"]) {
      await act(async () => void (await i18n.changeLanguage(language)));
      const names = [...document.querySelectorAll("button, input, [tabindex]")].map((control) => computeAccessibleName(control));
      expect(names.filter((name, index) => names.indexOf(name) !== index)).toEqual([]);
    }
  });

  it("with no tool selected shows no card and lets the user finish", () => {
    open([], {});
    expect(screen.queryByTestId(/^verify-card-/)).toBeNull();
    expect(screen.getByTestId("verify-all-ok").textContent).toBe("All tools verified successfully.");
    expect(nextButton().disabled).toBe(false);
  });

  it("re-checks the terminals on screen only, and a new verification shows its own list again", async () => {
    const stored = verifyResultWith("codex", { runningTerminals: [{ pid: 42, name: "Visual Studio Code" }] });
    wizardStore.getState().setVerifyResult("codex", stored);
    open(["codex"], { list_running_terminals: () => [], verify_setup: () => stored });
    const codex = card("codex");
    expect(within(codex).getByRole("list", { name: "Running terminals" }).textContent).toBe("Visual Studio Code #42");

    fireEvent.click(within(codex).getByTestId("terminals-recheck"));
    await settle();
    expect(within(codex).getByTestId("terminals").textContent).toContain("No running terminal windows detected.Re-checked.");
    expect(wizardStore.getState().verifyResults.codex).toBe(stored);

    fireEvent.click(within(codex).getByTestId("verify-run"));
    await settle();
    expect(within(codex).getByRole("list", { name: "Running terminals" })).toBeTruthy();
  });

  it("drops an answer that arrives after the screen was left", async () => {
    const answer = deferred<VerifyResult>();
    const { shell, view } = open(["codex"], { verify_setup: () => answer.promise });
    fireEvent.click(within(card("codex")).getByTestId("verify-run"));
    await settle();
    view.unmount();
    await act(async () => answer.resolve(AUTH_FAILED));
    expect(wizardStore.getState().verifyResults).toEqual({});
    expect(calls(shell, "track_event")).toEqual([]);
  });
});
