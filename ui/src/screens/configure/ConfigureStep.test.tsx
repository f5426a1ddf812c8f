import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { wizardStore } from "../../app/wizardStore";
import { guideStore } from "./guideStore";
import type {
  CodexConfigRequest,
  CodexConfigStatus,
  ConnectivityReport,
  GatewayCheck,
  GatewayProbeRequest,
  ModelList,
  ToolKind,
} from "../../bridge/types";
import { i18n } from "../../i18n";
import { drawnText } from "../../test/drawnText";
import { CODEX_PRESET, guideFor } from "../../test/guideFixtures";
import { deferred, installShell, type Handler, type ShellStub } from "../../test/shellStub";
import { ConfigureStep } from "./ConfigureStep";

/** Lets the timers run for `ms` and every answer already on its way arrive. */
const advance = (ms = 0) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

const OK: GatewayCheck = { ok: true, httpStatus: 200, latencyMs: 80, errorClass: null, message: null };
const MODELS: ModelList = { models: ["m-small", "m-large"], gateway: OK };
const VALID_KEY = { valid: true, issues: [], length: 20 };
const URL_OK = { input: "https://gw.example.test/v1", effectiveUrl: "https://gw.example.test/v1", rule: "already_versioned", warnings: [] };

function templateText(request: CodexConfigRequest): string {
  return [
    `model = "${request.model}"`,
    `model_auto_compact_token_limit_scope = "${request.autoCompactScope}"`,
    `name = "${request.providerName}"`,
    `experimental_bearer_token = "<API-KEY>"`,
    "",
  ].join("\n");
}

const NO_FILE: CodexConfigStatus = { path: "/home/u/.codex/config.toml", exists: false, currentRedacted: null, backups: [], matchesTemplate: null };

function openScreen(tools: ToolKind[], handlers: Record<string, Handler> = {}): ShellStub {
  wizardStore.getState().setSelectedTools(tools);
  const shell = installShell({
    get_config_guide: (args) => guideFor(args.tool as ToolKind),
    get_codex_config_template: (args) => templateText(args.request as CodexConfigRequest),
    codex_config_status: () => NO_FILE,
    ...handlers,
  });
  render(<ConfigureStep />);
  return shell;
}

/** Opens the screen and lets the guide arrive: the cards' timers start from here. */
async function open(tools: ToolKind[], handlers: Record<string, Handler> = {}): Promise<ShellStub> {
  const shell = openScreen(tools, handlers);
  await advance();
  return shell;
}

const callsOf = (shell: ShellStub, cmd: string) => shell.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
const stepCodes = () =>
  Array.from(screen.getByTestId("guide-steps").querySelectorAll("[data-step]")).map((item) => item.getAttribute("data-step"));
/** The tabs whose aria-controls names no element of the document. */
const tabsControllingNothing = () =>
  screen
    .getAllByRole("tab")
    .filter((tab) => tab.hasAttribute("aria-controls") && document.getElementById(tab.getAttribute("aria-controls")!) === null)
    .map((tab) => tab.textContent);
const typeInto = (testId: string, value: string) => fireEvent.change(screen.getByTestId(testId), { target: { value } });
const editRow = (row: string) => fireEvent.click(screen.getByTestId(`value-${row}-edit`));
const stepItem = (code: string) => screen.getByTestId("guide-steps").querySelector(`[data-step="${code}"]`) as HTMLElement;

/** Where the document draws `secret`: its texts, attributes and field values, but for the one field allowed to. */
function placesShowing(secret: string, allowed?: HTMLElement): string[] {
  const places: string[] = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
  for (let node: Node | null = walker.currentNode; node; node = walker.nextNode()) {
    // A field with the mask laid over it does not draw its own text, which it holds whole.
    if (node.parentElement?.closest("[data-covered]")) continue;
    if (node.nodeType === Node.TEXT_NODE && node.textContent?.includes(secret)) places.push(`text in ${node.parentElement?.tagName}`);
    if (node instanceof Element) {
      const covered = node.hasAttribute("data-covered");
      for (const attribute of Array.from(node.attributes)) {
        if (attribute.value.includes(secret) && !(covered && attribute.name === "value")) places.push(`${node.tagName}@${attribute.name}`);
      }
      const field = node instanceof HTMLTextAreaElement || node instanceof HTMLInputElement ? node : null;
      if (field && field !== allowed && !covered && field.value.includes(secret)) places.push(`${field.tagName} value`);
    }
  }
  return places;
}

beforeEach(async () => {
  vi.useFakeTimers();
  await i18n.changeLanguage("en");
  wizardStore.getState().reset();
  wizardStore.getState().goTo("configure");
  guideStore.getState().forget();
});

afterEach(async () => {
  vi.useRealTimers();
  await i18n.changeLanguage("zh-CN");
});

describe("ConfigureStep frame", () => {
  it("without a selected tool shows the warning in place of the panel and still leads to verification", async () => {
    const shell = await open([]);
    await advance();
    expect(screen.getByTestId("configure-no-tools")).toBeTruthy();
    expect(screen.queryByRole("tablist")).toBeNull();
    expect(callsOf(shell, "get_config_guide")).toEqual([]);
    fireEvent.click(screen.getByTestId("wizard-next"));
    expect(wizardStore.getState().step).toBe("verify");
  });

  it("shows the steps, cards and rows each tool and branch asks for", async () => {
    openScreen(["codex", "claude-code"]);
    expect(screen.getByTestId("configure-guide-loading").textContent).toBe("Preparing the Codex CLI walkthrough…");
    await advance();

    expect(screen.getByRole("tab", { selected: true }).textContent).toBe("Codex CLI");
    expect(screen.getByRole("tabpanel").id).toBe("configure-panel-codex");
    expect(tabsControllingNothing()).toEqual([]);
    expect(stepCodes()).toHaveLength(11);
    expect(stepCodes()).not.toContain("login_chatgpt");
    expect(screen.getByTestId("cc-switch-import")).toBeTruthy();
    expect(screen.getByTestId("codex-config")).toBeTruthy();
    expect(screen.getByText("Reasoning effort (suggested)")).toBeTruthy();

    fireEvent.click(screen.getByTestId("branch-chatgpt_login"));
    expect(stepCodes()).toEqual([
      "open_cc_switch", "select_tool_tab", "add_official_provider", "login_chatgpt", "apply_codex_config", "close_terminals", "verify",
    ]);
    expect(within(screen.getByTestId("guide-steps")).getAllByText(/^[1-7]$/)).toHaveLength(7);
    expect(screen.queryByTestId("cc-switch-import")).toBeNull();
    expect(screen.getByTestId("codex-config")).toBeTruthy();
    expect(within(screen.getByTestId("gateway-values")).getByText(/On the sign-in path/)).toBeTruthy();

    fireEvent.keyDown(screen.getByTestId("configure-tab-codex"), { key: "ArrowRight" });
    await advance();
    expect(screen.getByRole("tabpanel").id).toBe("configure-panel-claude-code");
    expect(tabsControllingNothing()).toEqual([]);
    expect(document.activeElement).toBe(screen.getByTestId("configure-tab-claude-code"));
    expect(stepCodes()).toHaveLength(9);
    expect(stepCodes()).not.toContain("choose_protocol");
    expect(screen.getByTestId("cc-switch-import")).toBeTruthy();
    expect(screen.queryByTestId("codex-config")).toBeNull();
    expect(screen.queryByTestId("branch-api_key")).toBeNull();
    expect(screen.getByText(/Claude Code has no protocol setting/)).toBeTruthy();
    expect(screen.queryByText("Reasoning effort (suggested)")).toBeNull();
  });

  it("forgets the key and the typed values when the tab changes; coming back draws the guide it has at once", async () => {
    const shell = await open(["codex", "claude-code"]);
    await advance();
    typeInto("api-key-input", "sk-typed-for-codex-0001");
    editRow("provider-name");
    typeInto("value-provider-name-input", "Changed");

    fireEvent.click(screen.getByTestId("configure-tab-claude-code"));
    await advance();
    fireEvent.click(screen.getByTestId("configure-tab-codex"));

    expect(screen.queryByTestId("configure-guide-loading")).toBeNull();
    expect((screen.getByTestId("api-key-input") as HTMLInputElement).value).toBe("");
    expect(within(screen.getByTestId("value-provider-name")).getByText("Quorvalent Gateway")).toBeTruthy();

    // The screen left and drawn anew, as coming back from another step: the same, and the program
    // is not asked again.
    cleanup();
    render(<ConfigureStep />);
    expect(screen.queryByTestId("configure-guide-loading")).toBeNull();
    expect(screen.getByTestId("guide-steps")).toBeTruthy();
    expect(callsOf(shell, "get_config_guide").map((args) => args.tool)).toEqual(["codex", "claude-code"]);
  });

  it("a failed guide shows the error with a retry in its place", async () => {
    let attempts = 0;
    await open(["claude-code"], {
      get_config_guide: (args) => {
        attempts += 1;
        if (attempts === 1) throw { code: "other", message: "guide unavailable", params: {} };
        return guideFor(args.tool as ToolKind);
      },
    });
    await advance();
    expect(within(document.getElementById("configure-panel-claude-code")!).getByRole("alert").textContent).toContain("guide unavailable");
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await advance();
    expect(stepCodes()).toHaveLength(9);
  });
});

describe("GatewayValuesForm", () => {
  it("tests with the trimmed address and model and the key as typed, and shows what came back", async () => {
    const report: ConnectivityReport = {
      url: { input: "https://gw.example.test/v1", effectiveUrl: "https://gw.example.test/v1", rule: "appended_v1", warnings: ["differs_from_company_gateway"] },
      key: { valid: false, issues: ["leading_or_trailing_whitespace", "too_short"], length: 8 },
      models: null,
      gateway: null,
    };
    const shell = await open(["claude-code"], { test_connectivity: () => report });
    await advance();
    const button = screen.getByTestId("connectivity-test") as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(screen.getByText(/Enter the API address and API key to test/)).toBeTruthy();

    editRow("base-url");
    typeInto("value-base-url-input", "  https://gw.example.test/v1  ");
    editRow("model");
    typeInto("value-model-input", " m-1 ");
    typeInto("api-key-input", "   ");
    expect(button.disabled).toBe(false);
    fireEvent.click(button);
    await advance();

    expect(callsOf(shell, "test_connectivity")).toEqual([
      { request: { baseUrl: "https://gw.example.test/v1", apiKey: "   ", model: "m-1", protocol: "anthropic_messages" } },
    ]);
    const view = screen.getByTestId("connectivity-report");
    expect(view.textContent).toContain("Only a host was given, so /v1 is appended automatically.");
    expect(view.textContent).toContain("This differs from the service gateway address.");
    const blocking = within(screen.getByTestId("key-verdict")).getAllByRole("listitem").map((item) => item.getAttribute("data-issue"));
    expect(blocking).toEqual(["leading_or_trailing_whitespace", "too_short"]);
    expect(screen.getByTestId("connectivity-not-sent")).toBeTruthy();

    fireEvent.click(screen.getByTestId("api-key-clear"));
    expect(screen.queryByTestId("connectivity-report")).toBeNull();
    expect((screen.getByTestId("api-key-input") as HTMLInputElement).value).toBe("");
  });

  it("reports both gateway answers and says when only the probe failed", async () => {
    const failed: GatewayCheck = { ok: false, httpStatus: 400, latencyMs: 1500, errorClass: "protocol_mismatch", message: "bad model" };
    await open(["codex"], {
      test_connectivity: () => ({ url: { ...URL_OK, rule: "invalid" }, key: VALID_KEY, models: MODELS, gateway: failed }),
    });
    await advance();
    typeInto("api-key-input", "sk-abcdefghijklmnopq");
    fireEvent.click(screen.getByTestId("connectivity-test"));
    await advance();

    expect(screen.getByTestId("url-verdict").textContent).toBe("This is not a valid address. Please check it and try again.");
    expect(screen.getByTestId("key-verdict").textContent).toBe("The format looks fine (20 characters).");
    expect(within(screen.getByTestId("model-list-check")).getByText("Models offered").nextSibling?.textContent).toBe("2");
    const probe = screen.getByTestId("gateway-check");
    expect(probe.getAttribute("data-status")).toBe("fail");
    expect(probe.textContent).toContain("Protocol mismatch");
    expect(probe.textContent).toContain("1.5 s");
    expect(probe.textContent).toContain("bad model");
    expect(screen.getByText(/The address and key are fine — the model list came back/)).toBeTruthy();
    expect(screen.queryByTestId("connectivity-not-sent")).toBeNull();
  });

  it("a picked model fills the model row, the set_model text and copy field, and the next template request", async () => {
    const shell = await open(["codex"], { list_gateway_models: () => MODELS });
    await advance(250);
    const fetchButton = within(stepItem("set_model")).getByTestId("model-fetch") as HTMLButtonElement;
    expect(fetchButton.disabled).toBe(true);

    typeInto("api-key-input", " sk-abcdefghijklmnopq");
    fireEvent.click(fetchButton);
    await advance();
    expect(callsOf(shell, "list_gateway_models")).toEqual([
      { request: { baseUrl: "https://gw.example.test/v1", apiKey: " sk-abcdefghijklmnopq", model: "", protocol: "responses" } },
    ]);

    fireEvent.click(screen.getByRole("button", { name: "m-large" }));
    expect(screen.getByTestId("model-picked").textContent).toBe("Model filled in: m-large");
    expect(within(screen.getByTestId("value-model")).getByText("m-large")).toBeTruthy();
    expect(within(stepItem("set_model")).getByText(/In “Model” enter: m-large\./)).toBeTruthy();
    expect(within(stepItem("set_model")).getAllByText("m-large").length).toBeGreaterThan(0);

    await advance(250);
    expect(callsOf(shell, "get_codex_config_template").at(-1)).toMatchObject({ request: { model: "m-large" } });
    fireEvent.click(fetchButton);
    await advance();
    expect(screen.queryByTestId("model-picked")).toBeNull();
  });

  it("a blank model leaves the note in the row and the step, and no copy field in set_model", async () => {
    await open(["claude-code"]);
    await advance();
    editRow("model");
    typeInto("value-model-input", "  ");
    const note = /There is no company-wide model name/;
    expect(within(screen.getByTestId("value-model")).getByText(note)).toBeTruthy();
    expect(within(stepItem("set_model")).getByText(note)).toBeTruthy();
    expect(stepItem("set_model").querySelector(".value-field")).toBeNull();
  });

  it("the step texts follow every model typed, and the language switched while the guide is on show", async () => {
    await open(["codex"]);
    const body = () => stepItem("set_model").querySelector(".guide-step__body")!.textContent;
    const untouched = stepItem("open_cc_switch").textContent;
    editRow("model");
    for (const model of ["m-1", "m-12", "m-1"]) {
      typeInto("value-model-input", model);
      expect(body()).toMatch(new RegExp(`^In “Model” enter: ${model}\\.`));
    }
    expect(stepItem("open_cc_switch").textContent).toBe(untouched);

    await act(async () => void (await i18n.changeLanguage("zh-CN")));
    expect(body()).toMatch(/^在「模型」一栏填写：m-1。/);
    typeInto("value-model-input", "m-2");
    expect(body()).toMatch(/^在「模型」一栏填写：m-2。/);
    await act(async () => void (await i18n.changeLanguage("en")));
    expect(body()).toMatch(/^In “Model” enter: m-2\./);
  });

  it.each([
    ["a click on Done", () => fireEvent.click(screen.getByTestId("value-provider-name-done"))],
    ["Enter in the input", (input: HTMLElement) => fireEvent.keyDown(input, { key: "Enter" })],
    ["Escape in the input", (input: HTMLElement) => fireEvent.keyDown(input, { key: "Escape" })],
  ])("Edit takes the focus into the row's input, caret at the end, and %s to the value shown, not to Edit", async (_, finish) => {
    await open(["codex"]);
    const values = screen.getByTestId("gateway-values");
    expect(values.contains(document.activeElement)).toBe(false);
    editRow("provider-name");
    const input = screen.getByTestId("value-provider-name-input") as HTMLInputElement;
    expect(document.activeElement).toBe(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([18, 18]);

    // A key being composed and any other key leave the row as it is.
    fireEvent.keyDown(input, { key: "Enter", isComposing: true });
    fireEvent.keyDown(input, { key: "a" });
    expect(document.activeElement).toBe(input);
    typeInto("value-provider-name-input", "Quorvalent Gateway 2");
    finish(input);
    expect(screen.getByTestId("value-provider-name").getAttribute("data-mode")).toBe("view");
    expect(document.activeElement).toBe(within(screen.getByTestId("value-provider-name")).getByText("Quorvalent Gateway 2"));
    expect(values.querySelectorAll('[data-mode="edit"]')).toHaveLength(0);
  });

  it("the step check runs the check and offers its fixes; the re-run checks again", async () => {
    const shell = await open(["claude-code"], {
      run_env_check: () => ({
        id: "cc_switch",
        status: "fail",
        code: "cc_switch.missing",
        params: {},
        details: [],
        fixes: [{ kind: "install", tool: "cc-switch" }, { kind: "rerun" }],
        durationMs: 4,
      }),
    });
    await advance();
    fireEvent.click(screen.getByTestId("step-check-run"));
    await advance();
    const result = screen.getByTestId("step-check-result");
    expect(result.textContent).toContain("CC Switch was not found");
    expect(result.querySelector('[data-status="fail"]')).toBeTruthy();
    fireEvent.click(within(screen.getByTestId("step-check-cc_switch")).getByTestId("fix-rerun"));
    await advance();
    expect(callsOf(shell, "run_env_check")).toEqual([{ id: "cc_switch" }, { id: "cc_switch" }]);
  });
});

describe("CodexConfigCard", () => {
  const text = () => (screen.getByTestId("config-text") as HTMLTextAreaElement).value;

  it("ten quick keystrokes give one template request 250 ms after the last; the key gives none", async () => {
    const shell = await open(["codex"]);
    await advance(249);
    expect(callsOf(shell, "get_codex_config_template")).toEqual([]);
    await advance(1);
    expect(callsOf(shell, "get_codex_config_template")).toEqual([
      {
        request: {
          providerName: "Quorvalent Gateway",
          baseUrl: "https://gw.example.test/v1",
          model: "gpt-5.6-sol",
          reasoningEffort: "high",
          autoCompactScope: "body_after_prefix",
        },
      },
    ]);

    editRow("provider-name");
    for (const length of [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]) {
      typeInto("value-provider-name-input", " TenLetters".slice(0, length + 1));
      await advance(100);
    }
    expect(callsOf(shell, "get_codex_config_template")).toHaveLength(1);
    await advance(150);
    expect(callsOf(shell, "get_codex_config_template")).toHaveLength(2);
    expect(callsOf(shell, "get_codex_config_template")[1]).toMatchObject({ request: { providerName: "TenLetters" } });

    for (const key of ["s", "sk", "sk-", "sk-a"]) typeInto("api-key-input", key);
    await advance(1000);
    expect(callsOf(shell, "get_codex_config_template")).toHaveLength(2);

    fireEvent.click(screen.getByTestId("scope-total"));
    await advance(250);
    expect(text()).toContain('model_auto_compact_token_limit_scope = "total"');
  });

  it("a hand edit is never overwritten, not even by an answer already on its way; regenerate brings the template back", async () => {
    const answers: Array<ReturnType<typeof deferred<string>>> = [];
    const shell = await open(["codex"], {
      get_codex_config_template: () => {
        const answer = deferred<string>();
        answers.push(answer);
        return answer.promise;
      },
    });
    await advance(250);
    expect(screen.getByTestId("config-text").getAttribute("placeholder")).toBe("Generating the template…");
    await act(async () => answers[0]!.resolve("generated = 1\n"));
    expect(text()).toBe("generated = 1\n");

    editRow("model");
    typeInto("value-model-input", "m-2");
    await advance(250);
    expect(answers).toHaveLength(2);
    typeInto("config-text", "mine = 1\n");
    await act(async () => answers[1]!.resolve("generated = 2\n"));
    expect(text()).toBe("mine = 1\n");
    expect(screen.getByTestId("config-edited")).toBeTruthy();

    typeInto("value-model-input", "m-3");
    await advance(1000);
    expect(answers).toHaveLength(2);

    fireEvent.click(screen.getByTestId("config-regenerate"));
    expect(screen.queryByTestId("config-edited")).toBeNull();
    expect(answers).toHaveLength(3);
    await advance(250);
    expect(answers).toHaveLength(4);
    const requests = callsOf(shell, "get_codex_config_template");
    expect(requests[2]).toMatchObject({ request: { model: "m-3" } });
    await act(async () => answers[2]!.resolve("stale\n"));
    await act(async () => answers[3]!.resolve("generated = 3\n"));
    expect(text()).toBe("generated = 3\n");
  });

  it("asks for the file's status with the filled text only once a key is typed, and copies the filled text", async () => {
    const shell = await open(["codex"]);
    await advance(250);
    await advance(250);
    const statusCalls = () => callsOf(shell, "codex_config_status").map((args) => args.template);
    expect(statusCalls().at(-1)).toBeNull();
    expect(screen.getByTestId("config-status").textContent).toBe("config.toml on this machine: not present (will be created)");

    const before = statusCalls().length;
    typeInto("api-key-input", '  sk-a"b\\cdefghij  ');
    await advance(250);
    expect(statusCalls()).toHaveLength(before + 1);
    expect(statusCalls().at(-1)).toContain('experimental_bearer_token = "sk-a\\"b\\\\cdefghij"');
    expect(text()).toContain('"<API-KEY>"');

    fireEvent.click(screen.getByTestId("config-copy"));
    await advance();
    expect(callsOf(shell, "plugin:clipboard-manager|write_text").at(-1)?.text).toContain('"sk-a\\"b\\\\cdefghij"');
  });

  it("apply needs a key; with one the dialog shows it masked, the file gets it whole, and restore asks as a danger", async () => {
    let backups: string[] = [];
    const status = (): CodexConfigStatus => ({ ...NO_FILE, exists: backups.length > 0, backups, matchesTemplate: null });
    const shell = await open(["codex"], {
      codex_config_status: status,
      apply_codex_config: () => {
        const backupPath = backups.length > 0 ? "/home/u/.codex/config.toml.quorvalent-20260101-000000.bak" : null;
        backups = ["/home/u/.codex/config.toml.quorvalent-20260101-000000.bak"];
        return { path: NO_FILE.path, backupPath, bytes: 10 };
      },
      restore_codex_config: () => ({ path: NO_FILE.path, backupPath: null, bytes: 10 }),
    });
    await advance(500);

    fireEvent.click(screen.getByTestId("config-apply-button"));
    expect(screen.getByTestId("config-needs-key")).toBeTruthy();
    expect(screen.queryByTestId("config-apply-dialog")).toBeNull();
    typeInto("api-key-input", " sk-abcdefghijklmnop ");
    expect(screen.queryByTestId("config-needs-key")).toBeNull();

    fireEvent.click(screen.getByTestId("config-apply-button"));
    const dialog = screen.getByTestId("config-apply-dialog");
    expect(screen.getByTestId("config-apply-preview").textContent).toContain('experimental_bearer_token = "sk-****mnop"');
    expect(dialog.textContent).toContain("none — it will be created");
    expect(dialog.textContent).toContain(NO_FILE.path);
    fireEvent.click(screen.getByTestId("config-apply-dialog-confirm"));
    await advance();
    expect(callsOf(shell, "apply_codex_config").at(-1)).toEqual({
      request: { content: text().replace("<API-KEY>", "sk-abcdefghijklmnop") },
    });
    expect(screen.queryByTestId("config-apply-dialog")).toBeNull();
    expect(screen.getByTestId("config-applied").textContent).toBe(
      `Written to ${NO_FILE.path}. Close and reopen your terminals / the Codex client for it to take effect.`,
    );
    expect(callsOf(shell, "codex_config_status").at(-1)?.template).toContain("sk-abcdefghijklmnop");

    fireEvent.click(screen.getByTestId("config-apply-button"));
    fireEvent.click(screen.getByTestId("config-apply-dialog-confirm"));
    await advance();
    expect(screen.getByTestId("config-applied").textContent).toContain("the previous file was backed up as /home/u/.codex/config.toml.quorvalent-20260101-000000.bak");

    fireEvent.click(screen.getByTestId("config-restore-button"));
    expect(screen.queryByTestId("config-applied")).toBeNull();
    const restoreDialog = screen.getByTestId("config-restore-dialog");
    expect(restoreDialog.textContent).toContain("config.toml.quorvalent-20260101-000000.bak");
    expect(screen.getByTestId("config-restore-dialog-confirm").className).toContain("button--danger");
    fireEvent.click(screen.getByTestId("config-restore-dialog-confirm"));
    await advance();
    expect(callsOf(shell, "restore_codex_config")).toEqual([{}]);
    expect(screen.getByTestId("config-restored").textContent).toBe(`Restored ${NO_FILE.path}.`);
  });

  it("a refused write keeps the dialog open with the error", async () => {
    await open(["codex"], {
      apply_codex_config: () => {
        throw { code: "invalid_input", message: "invalid input: config.toml is not valid TOML: x", params: {} };
      },
    });
    await advance(500);
    typeInto("api-key-input", "sk-abcdefghijklmnop");
    fireEvent.click(screen.getByTestId("config-apply-button"));
    fireEvent.click(screen.getByTestId("config-apply-dialog-confirm"));
    await advance();
    expect(within(screen.getByTestId("config-apply-dialog")).getByRole("alert").getAttribute("data-error-code")).toBe("invalid_input");
  });
});

describe("CcSwitchImportCard", () => {
  const PREVIEW = { displayUrl: "ccswitch://v1/import?resource=provider&app=claude&apiKey=sk-****mnop", app: "claude" };

  it("previews the masked link, opens the real one on confirm, and keeps a failure in the dialog", async () => {
    let opens = 0;
    const shell = await open(["claude-code"], {
      preview_cc_switch_import: () => PREVIEW,
      open_cc_switch_import: () => {
        opens += 1;
        if (opens === 1) throw { code: "other", message: "no handler for ccswitch", params: {} };
        return null;
      },
    });
    await advance();
    const button = screen.getByTestId("import-button") as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    typeInto("api-key-input", " sk-abcdefghijklmnop");
    fireEvent.click(button);
    await advance();

    const request = { tool: "claude-code", providerName: "Quorvalent Gateway", baseUrl: "https://gw.example.test", model: "claude-x", apiKey: " sk-abcdefghijklmnop" };
    expect(callsOf(shell, "preview_cc_switch_import")).toEqual([{ request }]);
    expect(within(screen.getByTestId("import-dialog")).getByText(PREVIEW.displayUrl)).toBeTruthy();

    fireEvent.click(screen.getByTestId("import-dialog-confirm"));
    await advance();
    expect(screen.getByTestId("import-open-failed").textContent).toContain("CC Switch could not be opened.");

    fireEvent.click(screen.getByTestId("import-dialog-cancel"));
    fireEvent.click(button);
    await advance();
    expect(screen.getByTestId("import-open-failed")).toBeTruthy();
    fireEvent.click(screen.getByTestId("import-dialog-confirm"));
    await advance();
    expect(callsOf(shell, "open_cc_switch_import")).toEqual([{ request }, { request }]);
    expect(screen.queryByTestId("import-dialog")).toBeNull();
    expect(screen.getByTestId("import-sent")).toBeTruthy();
  });
});

describe("the API key", () => {
  it("leaves the page only in its own requests and is nowhere in the document outside its input", async () => {
    const KEY = "sk-Distinct1veKey0987";
    const consoleSpies = (["log", "info", "warn", "error", "debug"] as const).map((name) => vi.spyOn(console, name));
    const shell = await open(["codex"], {
      test_connectivity: (args) => {
        const request = args.request as GatewayProbeRequest;
        return { url: URL_OK, key: { ...VALID_KEY, length: request.apiKey.length }, models: MODELS, gateway: OK };
      },
      list_gateway_models: () => MODELS,
      preview_cc_switch_import: () => ({ displayUrl: "ccswitch://v1/import?apiKey=sk-****0987", app: "codex" }),
      open_cc_switch_import: () => null,
      apply_codex_config: () => ({ path: NO_FILE.path, backupPath: null, bytes: 1 }),
      track_event: () => null,
      "plugin:clipboard-manager|write_text": () => null,
    });
    await advance(250);
    typeInto("api-key-input", KEY);
    fireEvent.click(screen.getByTestId("api-key-toggle"));
    fireEvent.click(screen.getByTestId("api-key-toggle"));
    fireEvent.click(screen.getByTestId("connectivity-test"));
    fireEvent.click(screen.getByTestId("model-fetch"));
    fireEvent.click(screen.getByTestId("import-button"));
    await advance(250);
    fireEvent.click(screen.getByTestId("import-dialog-confirm"));
    fireEvent.click(screen.getByTestId("config-copy"));
    await advance();
    fireEvent.click(screen.getByTestId("config-apply-button"));
    fireEvent.click(screen.getByTestId("config-apply-dialog-confirm"));
    await advance(250);

    const carriers = new Set(
      shell.calls.filter((call) => JSON.stringify(call.args).includes(KEY)).map((call) => call.cmd),
    );
    expect([...carriers].sort()).toEqual([
      "apply_codex_config",
      "codex_config_status",
      "list_gateway_models",
      "open_cc_switch_import",
      "plugin:clipboard-manager|write_text",
      "preview_cc_switch_import",
      "test_connectivity",
    ]);
    expect(JSON.stringify(wizardStore.getState())).not.toContain(KEY);
    expect(JSON.stringify({ ...window.localStorage })).not.toContain(KEY);
    for (const spy of consoleSpies) expect(JSON.stringify(spy.mock.calls)).not.toContain(KEY);

    expect(placesShowing(KEY, screen.getByTestId("api-key-input"))).toEqual([]);
    expect(screen.getByTestId("config-applied")).toBeTruthy();
  });
});

describe("a gateway address with a login", () => {
  const WHOLE = "https://alice:s3cr%40tPW@gw.example.test/v1";
  const DRAWN = "https://[REDACTED]@gw.example.test/v1";
  const KEY = "sk-abcdefghijklmnop";

  it("is copied and sent whole and drawn with the password masked, but in a field the user is editing", async () => {
    const shell = await open(["codex"], {
      get_config_guide: () => guideFor("codex", { ...CODEX_PRESET, baseUrl: WHOLE }),
      // A template that carries the address as it was asked for, login and all.
      get_codex_config_template: (args) => `base_url = "${(args.request as CodexConfigRequest).baseUrl}"\n`,
      test_connectivity: () => ({ url: URL_OK, key: VALID_KEY, models: MODELS, gateway: OK }),
      list_gateway_models: () => MODELS,
      preview_cc_switch_import: () => ({ displayUrl: "ccswitch://v1/import?apiKey=sk-****mnop", app: "codex" }),
      open_cc_switch_import: () => null,
      apply_codex_config: () => ({ path: NO_FILE.path, backupPath: null, bytes: 1 }),
      "plugin:clipboard-manager|write_text": () => null,
    });
    await advance(250);
    const copied = () => callsOf(shell, "plugin:clipboard-manager|write_text").map((args) => args.text);
    const baseUrlOf = (cmd: string) => callsOf(shell, cmd).map((args) => (args.request as { baseUrl: string }).baseUrl);

    expect(within(screen.getByTestId("value-base-url")).getByText(DRAWN)).toBeTruthy();
    expect(stepItem("paste_base_url").textContent).toContain(DRAWN);
    fireEvent.click(within(screen.getByTestId("value-base-url")).getByRole("button", { name: /^Copy\b/ }));
    fireEvent.click(within(stepItem("paste_base_url")).getByRole("button", { name: /^Copy\b/ }));
    await advance();
    expect(copied()).toEqual([WHOLE, WHOLE]);

    typeInto("api-key-input", KEY);
    fireEvent.click(screen.getByTestId("connectivity-test"));
    fireEvent.click(screen.getByTestId("model-fetch"));
    fireEvent.click(screen.getByTestId("import-button"));
    await advance();
    fireEvent.click(screen.getByTestId("import-dialog-confirm"));
    await advance();
    expect(drawnText(screen.getByTestId("config-text") as HTMLTextAreaElement)).toBe(`base_url = "${DRAWN}"\n`);
    fireEvent.click(screen.getByTestId("config-copy"));
    fireEvent.click(screen.getByTestId("config-apply-button"));
    expect(screen.getByTestId("config-apply-preview").textContent).toBe(`base_url = "${DRAWN}"\n`);
    expect(placesShowing("s3cr")).toEqual([]);
    fireEvent.click(screen.getByTestId("config-apply-dialog-confirm"));
    await advance(250);
    expect(copied().at(-1)).toBe(`base_url = "${WHOLE}"\n`);
    expect(callsOf(shell, "apply_codex_config")).toEqual([{ request: { content: `base_url = "${WHOLE}"\n` } }]);
    expect(callsOf(shell, "get_codex_config_template").map((args) => (args.request as CodexConfigRequest).baseUrl)).toEqual([WHOLE]);
    for (const cmd of ["test_connectivity", "list_gateway_models", "preview_cc_switch_import", "open_cc_switch_import"]) {
      expect(baseUrlOf(cmd)).toEqual([WHOLE]);
    }

    // Edited, a field draws the whole text while it has the focus (Edit puts it there) and the mask
    // over it once it is left; its value is the whole text throughout.
    editRow("base-url");
    const input = screen.getByTestId("value-base-url-input") as HTMLInputElement;
    expect(document.activeElement).toBe(input);
    expect(drawnText(input)).toBe(WHOLE);
    act(() => input.blur());
    expect(drawnText(input)).toBe(DRAWN);
    expect(input.value).toBe(WHOLE);
    act(() => input.focus());
    expect(drawnText(input)).toBe(WHOLE);
    typeInto("value-base-url-input", "https://alice:s3cr%40tPW@gw.example.test/v2 ");
    act(() => input.blur());
    expect(drawnText(input)).toBe("https://[REDACTED]@gw.example.test/v2 ");
    expect(input.value).toBe("https://alice:s3cr%40tPW@gw.example.test/v2 ");
    const text = screen.getByTestId("config-text") as HTMLTextAreaElement;
    act(() => text.focus());
    expect(drawnText(text)).toBe(`base_url = "${WHOLE}"\n`);
    typeInto("config-text", `base_url = "${WHOLE}"\nmine = 1\n`);
    act(() => text.blur());
    expect(drawnText(text)).toBe(`base_url = "${DRAWN}"\nmine = 1\n`);
    expect(placesShowing("s3cr")).toEqual([]);
    fireEvent.click(screen.getByTestId("connectivity-test"));
    fireEvent.click(screen.getByTestId("config-copy"));
    await advance();
    expect(baseUrlOf("test_connectivity").at(-1)).toBe("https://alice:s3cr%40tPW@gw.example.test/v2");
    expect(copied().at(-1)).toBe(`base_url = "${WHOLE}"\nmine = 1\n`);

    fireEvent.click(screen.getByTestId("value-base-url-done"));
    fireEvent.click(within(screen.getByTestId("value-base-url")).getByRole("button", { name: /^Copy\b/ }));
    await advance();
    expect(copied().at(-1)).toBe("https://alice:s3cr%40tPW@gw.example.test/v2 ");
  });

  // A credential in the address's query is drawn masked in every place that draws the address (its
  // row, the effective address, CC Switch's link, the config text) and carried whole in copies and
  // requests.
  it("that carries a credential in its query instead is drawn masked and carried whole", async () => {
    const whole = "https://gw.example.test/v1?api-key=Qz7Rt4Wp9x&region=eu";
    const drawn = "https://gw.example.test/v1?api-key=[REDACTED]&region=eu";
    const shell = await open(["codex"], {
      get_config_guide: () => guideFor("codex", { ...CODEX_PRESET, baseUrl: whole }),
      get_codex_config_template: (args) => `base_url = "${(args.request as CodexConfigRequest).baseUrl}"\n`,
      test_connectivity: () => ({ url: { ...URL_OK, input: whole, effectiveUrl: whole }, key: VALID_KEY, models: MODELS, gateway: OK }),
      list_gateway_models: () => MODELS,
      preview_cc_switch_import: () => ({
        displayUrl: "ccswitch://v1/import?app=codex&endpoint=https%3A%2F%2Fgw.example.test%2Fv1%3Fapi-key%3DQz7Rt4Wp9x&apiKey=sk-****mnop",
        app: "codex",
      }),
      "plugin:clipboard-manager|write_text": () => null,
    });
    await advance(250);
    const copied = () => callsOf(shell, "plugin:clipboard-manager|write_text").map((args) => args.text);

    expect(within(screen.getByTestId("value-base-url")).getByText(drawn)).toBeTruthy();
    typeInto("api-key-input", KEY);
    fireEvent.click(screen.getByTestId("connectivity-test"));
    fireEvent.click(screen.getByTestId("import-button"));
    await advance();
    // The row, its step's copy field and the effective address.
    expect(screen.getAllByText(drawn).length).toBeGreaterThanOrEqual(3);
    expect(screen.getByText(/endpoint=https%3A%2F%2Fgw\.example\.test%2Fv1%3Fapi-key%3D\[REDACTED\]/)).toBeTruthy();
    expect(drawnText(screen.getByTestId("config-text") as HTMLTextAreaElement)).toBe(`base_url = "${drawn}"\n`);
    expect(placesShowing("Qz7Rt4Wp9x")).toEqual([]);

    fireEvent.click(within(screen.getByTestId("value-base-url")).getByRole("button", { name: /^Copy\b/ }));
    await advance();
    expect(copied()).toEqual([whole]);
    expect(callsOf(shell, "test_connectivity").map((args) => (args.request as { baseUrl: string }).baseUrl)).toEqual([whole]);
  });

  // Wherever the URL reader reads a login: after three slashes, none, or backslashes.
  it.each([
    ["https:///corpuser:Secret123@gateway.corp.example/v1", "https:///[REDACTED]@gateway.corp.example/v1"],
    ["https:corpuser:Secret123@gateway.corp.example/v1", "https:[REDACTED]@gateway.corp.example/v1"],
    ["https:\\\\corpuser:Secret123@gateway.corp.example/v1", "https:\\\\[REDACTED]@gateway.corp.example/v1"],
  ])("%s is drawn as %s in the Base URL row and the step's copy field, and copied whole", async (whole, drawn) => {
    const shell = await open(["codex"], {
      get_config_guide: () => guideFor("codex", { ...CODEX_PRESET, baseUrl: whole }),
      "plugin:clipboard-manager|write_text": () => null,
    });
    await advance(250);
    expect(within(screen.getByTestId("value-base-url")).getByText(drawn)).toBeTruthy();
    expect(stepItem("paste_base_url").textContent).toContain(drawn);
    expect(placesShowing("Secret123")).toEqual([]);
    fireEvent.click(within(screen.getByTestId("value-base-url")).getByRole("button", { name: /^Copy\b/ }));
    fireEvent.click(within(stepItem("paste_base_url")).getByRole("button", { name: /^Copy\b/ }));
    await advance();
    expect(callsOf(shell, "plugin:clipboard-manager|write_text").map((args) => args.text)).toEqual([whole, whole]);
  });

  it("in a failed model list's message is drawn masked, as the connectivity report draws the same message", async () => {
    const message = "GET https://alice:hunter2plain@gw.example.test/v1/models (via https://carol:cc3@secret@proxy.test) answered 404";
    const drawn = "GET https://[REDACTED]@gw.example.test/v1/models (via https://[REDACTED]@proxy.test) answered 404";
    const failed: ModelList = { models: [], gateway: { ok: false, httpStatus: 404, latencyMs: 30, errorClass: "not_found", message } };
    await open(["codex"], {
      list_gateway_models: () => failed,
      test_connectivity: () => ({ url: URL_OK, key: VALID_KEY, models: failed, gateway: OK }),
    });
    typeInto("api-key-input", KEY);
    fireEvent.click(screen.getByTestId("model-fetch"));
    fireEvent.click(screen.getByTestId("connectivity-test"));
    await advance();
    expect(within(screen.getByTestId("model-list-failed")).getByText(drawn)).toBeTruthy();
    expect(within(screen.getByTestId("model-list-check")).getByText(drawn)).toBeTruthy();
    expect(placesShowing("hunter2plain")).toEqual([]);
    expect(placesShowing("cc3@secret")).toEqual([]);
  });

  it.each([
    ["https://alice:hunter2plain@gw.example.test/v1", "https://[REDACTED]@gw.example.test/v1"],
    ["https://team:it's-Pw9@gw.example.test/v1", "https://[REDACTED]@gw.example.test/v1"],
    ["https://bob:p@ss!w0rd@gw.example.test/v1", "https://[REDACTED]@gw.example.test/v1"],
  ])("typed key by key, %s is held whole and drawn as %s once the field is left", async (typed, drawn) => {
    const shell = await open(["codex"], { "plugin:clipboard-manager|write_text": () => null });
    editRow("base-url");
    const input = screen.getByTestId("value-base-url-input") as HTMLInputElement;
    act(() => input.focus());
    for (let length = 0; length <= typed.length; length += 1) {
      typeInto("value-base-url-input", typed.slice(0, length));
      expect(input.value).toBe(typed.slice(0, length));
    }
    act(() => input.blur());
    expect(drawnText(input)).toBe(drawn);
    expect(input.value).toBe(typed);
    fireEvent.click(screen.getByTestId("value-base-url-done"));
    expect(within(screen.getByTestId("value-base-url")).getByText(drawn)).toBeTruthy();
    fireEvent.click(within(screen.getByTestId("value-base-url")).getByRole("button", { name: /^Copy\b/ }));
    await advance(250);
    expect(callsOf(shell, "plugin:clipboard-manager|write_text").map((args) => args.text)).toEqual([typed]);
    expect(callsOf(shell, "get_codex_config_template").map((args) => (args.request as CodexConfigRequest).baseUrl).at(-1)).toBe(typed);
    const password = typed.slice(typed.indexOf(":", 6) + 1, typed.lastIndexOf("@"));
    expect(placesShowing(password)).toEqual([]);
  });
});
