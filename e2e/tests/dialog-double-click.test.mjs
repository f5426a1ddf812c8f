// A double click on a dialog's Cancel, on its backdrop and on its confirm button, made by the real
// pointer, with a control that acts standing behind the point clicked: the PATH repair, the
// clean-up, the config.toml apply and restore and the CC Switch import. The first click closes the
// dialog (or carries out its plan, once); the second acts on nothing that was not under it at the
// first: no click reaches what stood behind, no command is sent for it, nothing is opened, the step
// stays and no dialog opens again.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { sharedByGroup } from "../lib/group.mjs";
import { startDialogMachine } from "../lib/machine.mjs";
import { waitFor, waitForNoDialog } from "../lib/page.mjs";
import { STATE } from "../lib/presses.mjs";
import { sentMessages, waitForSettled } from "../lib/record.mjs";
import { continuePastChecks, runEnvironmentCheck, skipInstallsToConfigure } from "../lib/walks.mjs";
import { focusedAppWindow } from "../lib/xinput.mjs";

// Notes from now on every click that went all the way through the page (none swallowed), by test
// id or text, and counts the releases of the pointer's button as they reach the window (also over
// a disabled control, which gets no mouse events).
const NOTE_CLICKS = `
  window.__qoClicks = [];
  window.__qoUps ??= 0;
  if (!window.__qoNoting) {
    window.__qoNoting = true;
    window.addEventListener('pointerup', () => { window.__qoUps += 1; }, true);
    window.addEventListener('click', (e) => {
      const c = e.target.closest('button, a, input, label, [data-testid]') ?? e.target;
      window.__qoClicks.push(c.getAttribute('data-testid') ?? c.textContent.trim().slice(0, 40));
    });
  }
  return window.__qoUps;`;

// Finds a point of the dialog's `part` (a test id, or null for the backdrop beside the dialog) with
// a control that acts behind it: for a button of the dialog, the main area is scrolled until one
// stands under the button's centre; beside the dialog, a step of the step list. Answers the point
// and what stands behind it, or null.
const POINT_OVER_CONTROL = `
  const part = arguments[0];
  const acting = 'button:not([disabled]), a[href], input:not([disabled]), label';
  const behind = (x, y) => document.elementsFromPoint(x, y).find((e) => !e.closest('.dialog-backdrop'))?.closest(acting) ?? null;
  const name = (c) => c.getAttribute('data-testid') ?? c.textContent.trim().slice(0, 40);
  if (part === null) {
    const step = document.querySelector('[data-testid="step-welcome"]');
    const r = step.getBoundingClientRect();
    const point = { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    const c = behind(point.x, point.y);
    return c ? { ...point, behind: name(c) } : null;
  }
  const r = document.querySelector('[data-testid="' + part + '"]').getBoundingClientRect();
  const point = { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  const main = document.querySelector('[data-testid="main-area"]');
  for (let top = 0; top <= main.scrollHeight - main.clientHeight; top += 8) {
    main.scrollTop = top;
    const c = behind(point.x, point.y);
    if (c && !c.closest('[data-testid="' + part.replace(/-(cancel|confirm)$/, '') + '"]')) return { ...point, behind: name(c) };
  }
  return null;`;

// Opens the dialog with its opener from the page and waits until the script `ready` answers true.
async function openDialog(driver, opener, ready, what) {
  await driver.executeScript(`document.querySelector(arguments[0]).click();`, opener);
  await waitFor(driver, ready, { message: `${what} did not open` });
  await waitForSettled(driver);
}

// Double-clicks `part` of the open dialog `dialog` (its Cancel or confirm button by test id, or
// null for the backdrop) over a control that acts behind it. Answers what was sent since and what
// the clicks that went through reached.
async function doubleClick(m, dialog, part) {
  const { driver, x } = m;
  const point = await driver.executeScript(POINT_OVER_CONTROL, part);
  assert.ok(point !== null, `no control stands behind ${part ?? "the backdrop"} of ${dialog}`);
  await waitForSettled(driver);
  const ups = await driver.executeScript(NOTE_CLICKS);
  const sent = (await sentMessages(driver)).length;
  const opened = m.opener.calls().length;
  const step = (await driver.executeScript(STATE)).step;
  await x.click(driver, point, 2);
  await waitFor(driver, `return window.__qoUps >= arguments[0] + 2;`, { args: [ups], message: `the page never had the double click on ${dialog}` });
  await waitForNoDialog(driver, `a double click on ${part ?? "the backdrop"} left ${dialog} open`);
  await waitForSettled(driver);
  const now = await driver.executeScript(STATE);
  const what = `a double click on ${part ?? "the backdrop"} of ${dialog}, over ${point.behind}`;
  assert.equal(now.step, step, `${what} changed the step`);
  assert.equal(now.dialog, false, `${what} opened a dialog again`);
  return {
    what,
    behind: point.behind,
    sent: (await sentMessages(driver)).slice(sent).map((msg) => msg.cmd),
    opened: m.opener.calls().slice(opened),
    clicks: await driver.executeScript("return window.__qoClicks;"),
  };
}

// Cancel and the backdrop close the dialog and do nothing else; its confirm carries out `command`
// once (and, with `opens`, opens once), and the second click reaches nothing behind.
async function everyWayOut(m, dialog, open, { command, opens = false, after = [] }) {
  for (const part of [`${dialog}-cancel`, null]) {
    await open();
    const done = await doubleClick(m, dialog, part);
    assert.deepEqual(done.clicks, part === null ? [] : [part], `${done.what}: clicks went through to ${done.clicks.join(", ")}`);
    assert.deepEqual(done.sent, [], `${done.what} sent ${done.sent.join(", ")}`);
    assert.deepEqual(done.opened, [], `${done.what} opened something`);
  }
  await open();
  const done = await doubleClick(m, dialog, `${dialog}-confirm`);
  assert.ok(!done.clicks.includes(done.behind), `${done.what}: the second click reached ${done.behind}`);
  assert.deepEqual(done.sent.filter((cmd) => cmd === command), [command], `${done.what} sent ${done.sent.join(", ")}`);
  assert.deepEqual(done.sent.filter((cmd) => cmd !== command && !after.includes(cmd)), [], `${done.what} sent ${done.sent.join(", ")}`);
  assert.equal(done.opened.length, opens ? 1 : 0, `${done.what} opened ${JSON.stringify(done.opened)}`);
}

describe("a double click on a dialog's buttons and backdrop acts on nothing behind it", () => {
  const m = sharedByGroup(startDialogMachine, async (started) => {
    await runEnvironmentCheck(started.driver);
    await waitForSettled(started.driver);
    started.x = focusedAppWindow(started.appPid());
  });

  test("the PATH repair and the clean-up", async () => {
    const { driver } = m;
    // A repair re-checks its row once it is done.
    for (const [row, fix, dialog, command] of [
      ["codex", "repair_path", "path-repair-dialog", "apply_path_repair"],
      ["env_vars", "clean_env_vars", "env-cleanup-dialog", "apply_env_cleanup"],
    ]) {
      const open = () =>
        openDialog(driver, `[data-testid="check-row-${row}"] [data-testid="fix-${fix}"]`, `return !!document.querySelector('[data-testid="${dialog}"] [data-state="ready"]');`, dialog);
      await everyWayOut(m, dialog, open, { command, after: ["run_env_check"] });
    }
  });

  test("the config.toml apply and restore and the CC Switch import", async () => {
    const { driver } = m;
    await continuePastChecks(driver);
    await skipInstallsToConfigure(driver);
    await waitForSettled(driver);
    const key = await driver.findElement({ css: '[data-testid="api-key-input"]' });
    await key.sendKeys("sk-dialog-double-click");
    await waitFor(driver, `const b = document.querySelector('[data-testid="config-apply-button"]'); return b && !b.disabled;`);
    // The file's status is read again a moment after the key was typed: it compares with the template then.
    await waitFor(driver, `return /differs|latest/.test(document.querySelector('[data-testid="config-status-text"]')?.textContent ?? '');`, {
      message: "the file's status never compared with the template",
    });
    await waitForSettled(driver);
    const opener = (button, dialog) => () =>
      openDialog(driver, `[data-testid="${button}"]`, `return !!document.querySelector('[data-testid="${dialog}"]');`, dialog);
    // Writing and restoring the file reads its status again.
    const status = ["codex_config_status", "get_codex_config_template"];
    await everyWayOut(m, "config-apply-dialog", opener("config-apply-button", "config-apply-dialog"), { command: "apply_codex_config", after: status });
    await everyWayOut(m, "config-restore-dialog", opener("config-restore-button", "config-restore-dialog"), {
      command: "restore_codex_config",
      after: status,
    });
    await everyWayOut(m, "import-dialog", opener("import-button", "import-dialog"), { command: "open_cc_switch_import", opens: true });
  });
});
