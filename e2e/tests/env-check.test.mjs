// The environment-check screen in the real window, against a made-up machine: fake node, npm,
// codex and claude scripts on a private PATH, a registry store, and settings that keep every
// network probe on loopback.
import assert from "node:assert/strict";
import { readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";
import { sharedByGroup } from "../lib/group.mjs";
import { HEALTHY_MACHINE, USER_ENVIRONMENT_KEY, readRegistry, registryOf, startMachine, which } from "../lib/machine.mjs";
import { screenshot } from "../lib/layout.mjs";
import {
  click,
  documentHtml,
  exists,
  isDisabled,
  phase,
  rowStatuses,
  switchLanguage,
  textOf,
  waitFor,
  waitForLanguage,
  waitForPhase,
} from "../lib/page.mjs";
import { recordFromStart, recordRowChanges, rowChanges, sentMessages } from "../lib/record.mjs";
import { invoke, logFiles } from "../../harness/session.mjs";

const SECRET = "sk-fake-e2e-4f1c9a7d2b6e8035";
const SECRET_MASKED = "sk-****8035";

const row = (id) => `[data-testid="check-row-${id}"]`;

const rowText = (driver, id) =>
  driver.executeScript(
    `const e = document.querySelector('${row(id)} [data-testid="check-row-text"]');
     return e ? e.textContent : null;`,
  );

const rowFixes = (driver, id) =>
  driver.executeScript(
    `return [...document.querySelectorAll('${row(id)} [data-testid^="fix-"]')]
       .map((b) => b.getAttribute('data-testid')).filter((t) => t !== 'fix-actions');`,
  );

const waitForRow = (driver, id, status, timeout = 30000) =>
  waitFor(
    driver,
    `const e = document.querySelector('${row(id)}'); return e && e.getAttribute('data-status') === arguments[0];`,
    { timeout, args: [status], message: `row ${id} did not become ${status}` },
  );

const continueAnywayShown = (driver) => exists(driver, "env-check-continue-anyway");

// Confirms the dialog of the fix `operation` (the commands plan_{operation} and apply_{operation})
// and waits until the row of `checkId` passes: the dialog is gone, the row says `text`, and the
// plan the dialog showed was applied unchanged. Answers the plan's and the apply's messages.
async function confirmFix(driver, operation, checkId, text) {
  const dialog = `${operation.replace("_", "-")}-dialog`;
  await click(driver, `${dialog}-confirm`);
  await waitForRow(driver, checkId, "pass");
  assert.equal(await exists(driver, dialog), false);
  assert.equal(await rowText(driver, checkId), text);
  const sent = await sentMessages(driver);
  const plan = sent.find((msg) => msg.cmd === `plan_${operation}`);
  const apply = sent.find((msg) => msg.cmd === `apply_${operation}`);
  assert.deepEqual(apply.args, { plan: plan.answer.value });
  return { plan, apply };
}

// Starts a run with the button `startId` and waits until that run (not an earlier one) is done.
async function runChecks(driver, startId) {
  await recordRowChanges(driver);
  await click(driver, startId);
  await waitFor(
    driver,
    `const log = window.__qoRowLog;
     const started = log.findIndex((c) => c.phase === 'running');
     return started >= 0 && log.slice(started).some((c) => c.phase === 'done');`,
    { message: "the run did not end" },
  );
}

// Starts a full run with the button `startId` and waits until it is done. The slow tool answers
// only once released: the run goes on until every other row has its result and a picture has
// been taken; then the tool is released, and the release is noted among the changes. Takes a
// picture afterwards too, named env-check-{running,done}-{lang}-{scheme}. Answers the changes of
// the rows and of the phase.
async function watchRun(m, startId, { lang, scheme, slowRow = "codex_app" }) {
  const { driver } = m;
  m.holdSlowTool();
  await recordRowChanges(driver);
  await click(driver, startId);
  await waitFor(
    driver,
    `const [final, slow] = arguments;
     const s = document.querySelector('[data-testid="env-check-step"]');
     if (!s || s.getAttribute('data-phase') !== 'running') return false;
     const rows = [...document.querySelectorAll('[data-check-id]')].filter((e) => e.getAttribute('data-check-id') !== slow);
     return rows.length > 0 && rows.every((e) => final.includes(e.getAttribute('data-status')));`,
    { args: [[...FINAL, "skipped"], slowRow], message: "the other rows were not filled in while the run was going on" },
  );
  await scrollTo(driver, row(slowRow));
  const midRun = await screenshot(driver, `env-check-running-${lang}-${scheme}`);
  assert.equal(await phase(driver), "running", "the run ended before the slow tool was released");
  await driver.executeScript("window.__qoRowLog.push({ t: performance.now(), released: true });");
  m.releaseSlowTool();
  await waitForPhase(driver, "done");
  await scrollTo(driver, null);
  const done = await screenshot(driver, `env-check-done-${lang}-${scheme}`);
  console.log(`screenshots: ${midRun} ${done}`);
  return rowChanges(driver);
}

const FINAL = ["pass", "warn", "fail"];

// Scrolls the main area to its top, or so that the element of `selector` is in its middle.
const scrollTo = (driver, selector) =>
  driver.executeScript(
    `if (arguments[0]) document.querySelector(arguments[0]).scrollIntoView({ block: "center" });
     else document.querySelector("main").scrollTop = 0;`,
    selector,
  );

// Results reach the rows one by one through the progress event while the run is going on: every
// row is "running" once the run starts, the quick rows show their result while the slow tool has
// not answered yet (so before the run's answer), and the slow row's comes after its release.
function assertRowsFilledDuringRun(changes, slowRow) {
  const started = changes.find((c) => c.phase === "running");
  const released = changes.find((c) => c.released);
  const done = changes.find((c) => c.phase === "done");
  assert.ok(started && released && done, JSON.stringify(changes));
  assert.ok(started.t <= released.t && released.t <= done.t, JSON.stringify(changes));
  const results = changes.filter((c) => c.id && FINAL.includes(c.status) && c.t >= started.t);
  const early = results.filter((c) => c.t < released.t && c.id !== slowRow);
  assert.ok(early.length >= 5, `too few rows were filled in before the answer: ${JSON.stringify(changes)}`);
  const slow = results.filter((c) => c.id === slowRow);
  assert.ok(slow.length > 0 && slow.every((c) => c.t >= released.t), JSON.stringify(changes));
}

// The progress listener is in place before the run is asked for.
function assertListenBeforeRun(sent) {
  const listen = sent.findIndex(
    (m) => m.cmd === "plugin:event|listen" && m.args.event === "checks://progress",
  );
  const run = sent.findIndex((m) => m.cmd === "run_env_checks");
  assert.ok(listen >= 0, "the page never listened to checks://progress");
  assert.ok(run > listen, `run_env_checks (${run}) was sent before the listen (${listen})`);
}

describe("a machine with Codex only in npm's folder and a leftover API key", () => {
  const m = sharedByGroup(
    () =>
      startMachine({
        tools: { codex: { version: "codex-cli 0.46.0", where: "npm-global" } },
        registry: registryOf(HEALTHY_MACHINE, {
          hkcu: { [USER_ENVIRONMENT_KEY]: { OPENAI_API_KEY: SECRET } },
        }),
      }),
    ({ driver }) => recordFromStart(driver),
  );

  test("with Claude Code only, the Codex row is hidden, its failure does not block and the summary counts visible rows", async () => {
    const { driver } = m;
    await click(driver, "tool-codex");
    await runChecks(driver, "welcome-start");
    assertListenBeforeRun(await sentMessages(driver));

    assert.deepEqual(await rowStatuses(driver), {
      os: "pass",
      windows_terminal: "warn",
      node: "pass",
      npm: "pass",
      claude_code: "pass",
      cc_switch: "pass",
      codex_app: "warn",
      env_vars: "warn",
      network_npm: "pass",
      network_gateway: "pass",
      network_github: "pass",
    });
    // The back end checked Codex all the same, and it failed.
    const run = (await sentMessages(driver)).find((msg) => msg.cmd === "run_env_checks");
    const codex = run.answer.value.checks.find((check) => check.id === "codex");
    assert.equal(codex.status, "fail");
    assert.equal(codex.code, "tool.not_on_path");

    assert.equal(
      await textOf(driver, "check-summary"),
      "Done: 8 passed, 3 warning(s). Warnings do not block you, but they are worth a look.",
    );
    // Warnings only: the user may go on without ticking anything.
    assert.equal(await isDisabled(driver, "wizard-next"), false);
    assert.equal(await continueAnywayShown(driver), false);
    assert.ok(m.server.seen.length > 0, "no network probe reached the loopback server");

    const html = await documentHtml(driver);
    assert.ok(html.includes(SECRET_MASKED), "the masked value is not shown");
    assert.ok(!html.includes(SECRET), "the secret is in the page");
  });

  test("with both tools, Codex not on PATH blocks and offers to continue anyway", async () => {
    const { driver } = m;
    await click(driver, "wizard-back");
    await click(driver, "tool-codex");
    await runChecks(driver, "welcome-start");

    assert.equal((await rowStatuses(driver)).codex, "fail");
    assert.equal(
      await rowText(driver, "codex"),
      `Codex CLI is installed at ${m.tools.npmGlobal}/codex but this terminal cannot see it yet — ` +
        "usually because no new terminal was opened after installing. Use “Fix PATH now” below to add it to PATH",
    );
    assert.deepEqual(await rowFixes(driver, "codex"), ["fix-repair_path", "fix-instructions", "fix-rerun"]);
    assert.equal(
      await textOf(driver, "check-summary"),
      "Done: 1 blocked, 3 warning(s), 8 passed. Please deal with the blocked items first.",
    );
    assert.equal(await isDisabled(driver, "wizard-next"), true);
    assert.equal(await continueAnywayShown(driver), true);
    await click(driver, "env-check-continue-anyway");
    assert.equal(await isDisabled(driver, "wizard-next"), false);
    await click(driver, "env-check-continue-anyway");
    assert.equal(await isDisabled(driver, "wizard-next"), true);
    assert.ok(!(await documentHtml(driver)).includes(SECRET), "the secret is in the page");
  });

  test("the PATH repair applies the plan it showed, unchanged, and the row then passes", async () => {
    const { driver } = m;
    await click(driver, "fix-repair_path", row("codex"));
    await waitFor(driver, `return !!document.querySelector('[data-testid="path-repair-dialog"] [data-state="ready"]');`);
    const dialogText = await textOf(driver, "path-repair-dialog");
    const expectedCommand = `reg add "HKCU\\Environment" /v Path /t REG_EXPAND_SZ /d "${m.tools.npmGlobal}"`;
    assert.ok(dialogText.includes(expectedCommand), dialogText);
    assert.ok(dialogText.includes("HKCU\\Environment\\Path"), dialogText);
    console.log(`screenshot: ${await screenshot(driver, "path-repair-dialog-en-light")}`);

    const { plan, apply } = await confirmFix(driver, "path_repair", "codex", "Codex CLI 0.46.0 is installed");
    assert.deepEqual(plan.args, { dir: m.tools.npmGlobal });
    assert.deepEqual(apply.answer.value, { changed: true, location: "HKCU\\Environment\\Path", backupPath: null });
    assert.deepEqual(readRegistry(m.home).HKCU[USER_ENVIRONMENT_KEY].Path, {
      type: "REG_EXPAND_SZ",
      data: m.tools.npmGlobal,
    });
    // Nothing is blocked any more: the user may go on without the tick.
    assert.equal(await continueAnywayShown(driver), false);
    assert.equal(await isDisabled(driver, "wizard-next"), false);
  });

  test("the clean-up shows the value only on request, removes the variable, and the re-check no longer reports it", async () => {
    const { driver } = m;
    assert.equal(await rowText(driver, "env_vars"),
      "Found environment variables that can override the CC Switch configuration: OPENAI_API_KEY. " +
      "Click “Clean up environment variables” to review the full values and remove them, or remove them by hand as described");
    await click(driver, "fix-clean_env_vars", row("env_vars"));
    await waitFor(driver, `return !!document.querySelector('[data-testid="env-cleanup-dialog"] [data-state="ready"]');`);
    const items = await driver.executeScript(
      `return [...document.querySelectorAll('[data-testid="env-cleanup-item"]')]
         .map((e) => [e.getAttribute('data-name'), e.getAttribute('data-action')]);`,
    );
    assert.deepEqual(items, [["OPENAI_API_KEY", "delete_user_registry"]]);
    assert.ok(!(await documentHtml(driver)).includes(SECRET), "the secret is in the page before Show");
    assert.ok((await textOf(driver, "env-cleanup-dialog")).includes("(hidden)"));
    console.log(`screenshot: ${await screenshot(driver, "env-cleanup-hidden-en-light")}`);

    await click(driver, "env-cleanup-show-values");
    assert.ok((await textOf(driver, "env-cleanup-item")).includes(SECRET), "Show did not show the value");
    console.log(`screenshot: ${await screenshot(driver, "env-cleanup-shown-en-light")}`);
    await click(driver, "env-cleanup-show-values");
    assert.ok(!(await documentHtml(driver)).includes(SECRET), "the secret stayed after Hide");

    const { plan, apply } = await confirmFix(
      driver,
      "env_cleanup",
      "env_vars",
      "No environment variables that would interfere with the configuration",
    );
    assert.deepEqual(plan.args, { names: ["OPENAI_API_KEY"] });
    assert.deepEqual(apply.answer.value, {
      removed: ["OPENAI_API_KEY ← HKCU\\Environment"],
      failed: [],
      backups: [],
    });
    assert.equal(readRegistry(m.home).HKCU[USER_ENVIRONMENT_KEY].OPENAI_API_KEY, undefined);
    // The page asks the back end again, which no longer finds it anywhere.
    const recheck = (await invoke(driver, "run_env_check", { id: "env_vars" })).value;
    assert.equal(recheck.code, "env_vars.clean");

    assert.ok(!(await documentHtml(driver)).includes(SECRET), "the secret is in the page after the clean-up");
    const logs = await logFiles(driver);
    assert.ok(logs.length > 0, "no log file in the log folder");
    for (const file of logs) {
      assert.ok(!readFileSync(file, "utf8").includes(SECRET), `the secret is in ${file}`);
    }
  });
});

// Node.js is missing, and the desktop client's package query (a fake powershell.exe, allowed far
// longer than a version query) answers only while the file `query-release` is there: from
// `holdSlowTool()` to `releaseSlowTool()` a run lasts as long as the test watches it. `scheme`
// names the system colour scheme the session runs under.
async function slowMachine(env) {
  const release = (bin) => join(bin, "query-release");
  const m = await startMachine({
    tools: {
      node: { where: "nowhere" },
      "powershell.exe": {
        script: ({ bin }) => `#!/bin/sh
while [ ! -e "${release(bin)}" ]; do ${which("sleep")} 0.1; done
`,
      },
    },
    env: { LANG: "zh_CN.UTF-8", ...env },
  });
  return {
    ...m,
    holdSlowTool: () => rmSync(release(m.tools.bin), { force: true }),
    releaseSlowTool: () => writeFileSync(release(m.tools.bin), ""),
  };
}

describe("a machine without Node.js, in the light scheme", () => {
  const m = sharedByGroup(() => slowMachine({}), ({ driver }) => recordFromStart(driver, "zh-CN"));

  test("listens before the run, and rows change before the run's answer arrives", async () => {
    const { driver } = m;
    assert.equal(await driver.executeScript("return matchMedia('(prefers-color-scheme: dark)').matches"), false);
    const changes = await watchRun(m, "welcome-start", { lang: "zh-CN", scheme: "light" });
    assertListenBeforeRun(await sentMessages(driver));
    assertRowsFilledDuringRun(changes, "codex_app");
    assert.equal((await rowStatuses(driver)).codex_app, "warn");
  });

  test("a failing Node.js with an install fix offers continue anyway; re-checking clears the tick", async () => {
    const { driver } = m;
    const rows = await rowStatuses(driver);
    assert.equal(rows.node, "fail");
    assert.equal(Object.values(rows).filter((s) => s === "fail").length, 1, JSON.stringify(rows));
    assert.equal(await rowText(driver, "node"), "没有找到 Node.js，Codex CLI 和 Claude Code 都需要它");
    assert.deepEqual(await rowFixes(driver, "node"), ["fix-install", "fix-open_url"]);
    assert.equal(await isDisabled(driver, "wizard-next"), true);
    assert.equal(await continueAnywayShown(driver), true);
    await click(driver, "env-check-continue-anyway");
    assert.equal(await isDisabled(driver, "wizard-next"), false);

    m.holdSlowTool();
    await click(driver, "env-check-recheck-all");
    assert.equal(await isDisabled(driver, "wizard-next"), true);
    m.releaseSlowTool();
    await waitForPhase(driver, "done");
    assert.equal(
      await driver.executeScript(`return document.querySelector('[data-testid="env-check-continue-anyway"]').checked`),
      false,
    );
    assert.equal(await isDisabled(driver, "wizard-next"), true);
  });

  test("in English", async () => {
    const { driver } = m;
    await switchLanguage(driver, "en");
    const changes = await watchRun(m, "env-check-recheck-all", { lang: "en", scheme: "light" });
    // A new run first sets every row back to "running".
    const restart = changes.find((c) => c.phase === "running");
    const reset = changes.filter((c) => c.id && c.status === "running" && c.t >= restart.t);
    assert.equal(new Set(reset.map((c) => c.id)).size, 12, JSON.stringify(changes));
    assertRowsFilledDuringRun(changes, "codex_app");
    assert.equal(await rowText(driver, "node"), "Node.js was not found. Both Codex CLI and Claude Code need it");
  });
});

describe("a machine without Node.js, in the dark scheme", () => {
  // The web view takes the dark variant of the GTK theme as the system's dark preference.
  const m = sharedByGroup(() => slowMachine({ GTK_THEME: "Adwaita:dark" }), ({ driver }) => waitForLanguage(driver, "zh-CN"));

  test("follows the system's dark scheme in both languages", async () => {
    const { driver } = m;
    assert.equal(await driver.executeScript("return matchMedia('(prefers-color-scheme: dark)').matches"), true);
    assert.deepEqual(await invoke(driver, "plugin:window|theme"), { ok: true, value: "dark" });
    await watchRun(m, "welcome-start", { lang: "zh-CN", scheme: "dark" });
    await switchLanguage(driver, "en");
    await watchRun(m, "env-check-recheck-all", { lang: "en", scheme: "dark" });
    // The page's own colours are dark: light text on a dark background.
    const [background, text] = await driver.executeScript(`
      const rgb = (colour) => {
        const c = document.createElement('canvas').getContext('2d');
        c.fillStyle = colour;
        c.fillRect(0, 0, 1, 1);
        return [...c.getImageData(0, 0, 1, 1).data].slice(0, 3);
      };
      const style = getComputedStyle(document.body);
      return [rgb(style.backgroundColor), rgb(style.color)];`);
    const light = (c) => c.reduce((a, b) => a + b, 0) / 3;
    assert.ok(light(background) < 60 && light(text) > 180, `background ${background}, text ${text}`);
  });
});
