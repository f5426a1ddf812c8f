// The verify screen in the real window, reached as a new user would: fake `codex` and `claude` on
// a private PATH, the company gateway a loopback HTTPS server that answers the test request 401,
// echoing the key, when the test lets it, the save dialog answered through QO_TEST_SAVE_DIALOG.
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";
import { sharedByGroup } from "../lib/group.mjs";
import { startMachine } from "../lib/machine.mjs";
import { screenshot } from "../lib/layout.mjs";
import {
  click,
  clickFromPage,
  documentHtml,
  isDisabled,
  switchLanguage,
  waitFor,
  waitForTestId,
} from "../lib/page.mjs";
import { recordFromStart, sentMessages } from "../lib/record.mjs";
import { walkToVerify } from "../lib/walks.mjs";

const KEY = "sk-e2eVerifyKey7f3a91c5d2e8";
const KEY_TAIL = KEY.slice(-4);
const card = (tool) => `[data-testid="verify-card-${tool}"]`;

const answerFile = (home) => join(home.root, "save-dialog-answer");

// The gateway holds its answer to the test request (a 401 that echoes the key) until the test
// lets it go with `answerProbe()`, so that the page can be looked at while the request runs.
async function startVerifyMachine({ withClaude = true } = {}) {
  const probes = [];
  let letGo;
  const held = new Promise((done) => {
    letGo = done;
  });
  const m = await startMachine({
    tools: withClaude ? {} : { claude: { where: "nowhere" } },
    server: "https",
    settings: (doc, gateway) => {
      doc.gateway.baseUrl = `${gateway.url}v1`;
      doc.gateway.defaultModel = "m-test";
    },
    prepare: ({ server: gateway }) => {
      gateway.on("/v1/responses", async (request, response) => {
        probes.push(request.headers.authorization ?? null);
        request.resume();
        await held;
        response.writeHead(401, { "content-type": "application/json" });
        response.end(JSON.stringify({ error: { message: `invalid api key ${KEY}` } }));
      });
    },
    env: ({ home }) => ({ QO_TEST_SAVE_DIALOG: answerFile(home) }),
  });
  return { ...m, probes, answerProbe: letGo, answerSaveDialog: (path) => writeFileSync(answerFile(m.home), path) };
}

const within = (driver, scope, testId) => driver.findElement({ css: `${scope} [data-testid="${testId}"]` });
const textIn = (driver, selector) =>
  driver.executeScript(`const e = document.querySelector(arguments[0]); return e ? e.textContent : null;`, selector);

// The shell messages are recorded from the start screen on.
const recordMessages = ({ driver }) => recordFromStart(driver);

describe("verifying Codex CLI against a gateway that refuses the key", () => {
  const m = sharedByGroup(startVerifyMachine, recordMessages);

  test("the key leaves the field at once, the failure is diagnosed, and the report holds no key", async () => {
    const { driver } = m;
    await walkToVerify(driver);
    const codex = card("codex");
    await click(driver, "verify-gateway-toggle", codex);
    await within(driver, codex, "verify-api-key").sendKeys(KEY);
    await click(driver, "verify-run", codex);

    // While the request runs the field is already empty.
    await waitFor(driver, `return document.querySelector(arguments[0] + ' [data-testid="verify-run"]').textContent === 'Verifying…';`, {
      args: [codex],
    });
    assert.equal(await driver.executeScript(`return document.querySelector(arguments[0] + ' [data-testid="verify-api-key"]').value;`, codex), "");
    m.answerProbe();

    await waitForTestId(driver, "diagnosis-panel");
    assert.deepEqual(m.probes, [`Bearer ${KEY}`]);
    assert.equal(await textIn(driver, `${codex} [data-testid="diagnosis-note"]`), "Verification failed; the tool has analysed the cause automatically.");
    const rules = () =>
      driver.executeScript(
        `return [...document.querySelectorAll(arguments[0] + ' [data-testid="diagnosis-card"]')].map((e) => e.getAttribute('data-rule-id'));`,
        codex,
      );
    assert.ok((await rules()).includes("A"), `fault A among ${await rules()}`);
    const steps = (await sentMessages(driver)).filter((msg) => msg.cmd === "track_event" && msg.args.event.step === "verify");
    assert.equal(steps.length, 1);
    assert.equal(steps[0].args.event.status, "fail");
    assert.equal(steps[0].args.event.errorClass, "auth");
    assert.equal(steps[0].args.event.ruleId, "A");
    assert.equal(await isDisabled(driver, "wizard-next"), true);

    // The key went with that request: verifying again asks for it.
    await click(driver, "verify-run", codex);
    await waitFor(driver, `return !!document.querySelector(arguments[0] + ' [data-testid="verify-missing"]');`, { args: [codex] });
    assert.equal(m.probes.length, 1);

    // A diagnosis with the full snapshot merges in: each fault once.
    await click(driver, "verify-run-diagnosis", codex);
    await waitFor(driver, `return document.querySelector(arguments[0] + ' [data-testid="diagnosis-note"]')?.textContent.startsWith('Results from the full');`, {
      args: [codex],
    });
    const merged = await rules();
    assert.equal(new Set(merged).size, merged.length, `a fault twice in ${merged}`);

    // Export: a cancel saves nothing; a name without .md and a tool's folder are refused.
    const exportWith = async (answer) => {
      m.answerSaveDialog(answer);
      await click(driver, "report-export", codex);
      await waitFor(driver, `const s = document.querySelector(arguments[0] + ' [data-testid="report-export"]'); return !s.disabled && s.getAttribute('aria-disabled') !== 'true';`, {
        args: [codex],
      });
    };
    await exportWith("");
    assert.equal(await textIn(driver, `${codex} [data-testid="report-cancelled"]`), "Export cancelled.");
    assert.equal((await sentMessages(driver)).filter((msg) => msg.cmd === "save_diagnostic_report").length, 0);
    for (const path of [join(m.home.root, "report.txt"), join(m.home.root, ".codex", "report.md")]) {
      await exportWith(path);
      await waitFor(driver, `return document.querySelector(arguments[0] + ' [data-testid="report-actions"] [data-error-code]')?.getAttribute('data-error-code');`, {
        args: [codex],
      });
      assert.equal(
        await driver.executeScript(`return document.querySelector(arguments[0] + ' [data-testid="report-actions"] [data-error-code]').getAttribute('data-error-code');`, codex),
        "invalid_input",
      );
      assert.equal(existsSync(path), false);
    }
    const saved = join(m.home.root, "report.md");
    await exportWith(saved);
    assert.equal(await textIn(driver, `${codex} [data-testid="report-saved"]`), `Report saved to: ${saved}`);
    const report = readFileSync(saved, "utf8");
    assert.match(report, /## Verification/);
    assert.match(report, /gateway http status.*401/);
    assert.doesNotMatch(report, new RegExp(KEY_TAIL));

    await click(driver, "report-copy", codex);
    await waitFor(driver, `return window.__qoSent.some((m) => m.cmd === 'plugin:clipboard-manager|write_text');`);
    const copied = (await sentMessages(driver)).find((msg) => msg.cmd === "plugin:clipboard-manager|write_text").args.text;
    assert.match(copied, /## Verification/);
    assert.doesNotMatch(copied, new RegExp(KEY_TAIL));
    assert.doesNotMatch(await documentHtml(driver), new RegExp(KEY_TAIL));

    await screenshot(driver, "verify-en");
    await switchLanguage(driver, "zh-CN");
    await screenshot(driver, "verify-zh-CN");
  });

});

describe("verifying Claude Code when its program is not installed", () => {
  const m = sharedByGroup(() => startVerifyMachine({ withClaude: false }), recordMessages);

  test("the missing command is diagnosed as fault E and next waits for finish anyway", async () => {
    const { driver } = m;
    await walkToVerify(driver);
    const claude = card("claude-code");
    await click(driver, "verify-run", claude);
    await waitFor(driver, `return !!document.querySelector(arguments[0] + ' [data-testid="diagnosis-panel"]');`, {
      args: [claude],
    });
    const rules = await driver.executeScript(
      `return [...document.querySelectorAll(arguments[0] + ' [data-testid="diagnosis-card"]')].map((e) => e.getAttribute('data-rule-id'));`,
      claude,
    );
    assert.ok(rules.includes("E"), `fault E among ${rules}`);
    assert.equal(await isDisabled(driver, "wizard-next"), true);
    await clickFromPage(driver, "verify-finish-anyway");
    await waitFor(driver, `return !document.querySelector('[data-testid="wizard-next"]').disabled;`, {
      message: "next stayed disabled after finish anyway",
    });
  });
});
