// Tab and Shift+Tab round every dialog, pressed as real keys (the X server's own events, as a
// keymap gives them): the PATH repair, the clean-up, the config.toml apply and restore dialogs and
// the CC Switch import. Each key moves the focus to the next (or previous) control of the dialog,
// from the last back to the first and from the first to the last, all the way round both ways.
// With help opened beside a dialog, the round goes through the help panel's controls as well,
// both ways, and Escape in the help closes it and gives the focus back to the link that opened it.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { sharedByGroup } from "../lib/group.mjs";
import { startDialogMachine } from "../lib/machine.mjs";
import { DESCRIBE, focusedElement, waitFor, waitForHelpClosed, waitForNoDialog, waitForTestId } from "../lib/page.mjs";
import { waitForSettled } from "../lib/record.mjs";
import { continuePastChecks, runEnvironmentCheck, skipInstallsToConfigure } from "../lib/walks.mjs";
import { focusedAppWindow } from "../lib/xinput.mjs";

// Notes in order the controls Tab goes round while the dialog is open (the dialog's, then those of
// what stands beside it), and answers them described.
const NOTE_ROUND = `${DESCRIBE}
  const tabbable = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';
  const parts = [document.querySelector('[aria-modal="true"]'), ...document.querySelectorAll('[data-beside-dialog]')];
  window.__qoRound = parts.flatMap((part) =>
    [...part.querySelectorAll(tabbable)].filter((x) => x.tabIndex >= 0 && x.getClientRects().length > 0 && !x.closest('[hidden], [inert]')));
  return window.__qoRound.map(describe);`;

// Where the focus is in the round noted: its place, or -1.
const PLACE = `return window.__qoRound.indexOf(document.activeElement);`;

// Presses `key` (as xdotool names it) as often as the round has controls, and once more: each
// press must move the focus by one place of the round, `step` (1 or -1), wrapping at its ends.
async function goRound(m, key, step, what) {
  const { driver } = m;
  const round = await driver.executeScript(NOTE_ROUND);
  assert.ok(round.length >= 2, `${what}: a round of ${round.length} controls: ${round.join(", ")}`);
  let at = await driver.executeScript(PLACE);
  assert.ok(at >= 0, `${what}: the focus is on ${await focusedElement(driver)}, outside the round`);
  for (let press = 0; press <= round.length; press += 1) {
    const wanted = (at + step + round.length) % round.length;
    m.x.keys(key);
    await waitFor(driver, `return window.__qoRound.indexOf(document.activeElement) !== arguments[0];`, {
      args: [at],
      message: `${what}: ${key} on ${round[at]} did not move the focus (round: ${round.join(", ")})`,
    });
    const now = await driver.executeScript(PLACE);
    assert.equal(
      now,
      wanted,
      `${what}: ${key} on ${round[at]} put the focus on ${now < 0 ? await focusedElement(driver) : round[now]}, not on ${round[wanted]}`,
    );
    at = now;
  }
}

// Both ways round the open dialog (and what stands beside it).
async function roundBothWays(m, what) {
  await goRound(m, "Tab", 1, what);
  await goRound(m, "shift+Tab", -1, what);
}

// Opens the dialog whose opener the CSS selector `opener` finds with a real Return and waits until
// the script `ready` answers true.
async function openDialog(m, opener, ready, what) {
  await m.driver.executeScript(`document.querySelector(arguments[0]).focus();`, opener);
  m.x.keys("Return");
  await waitFor(m.driver, ready, { message: `${what} did not open` });
  await waitForSettled(m.driver);
}

// Opens help from the dialog's first help link with a real Return, goes round the dialog and the
// help panel both ways, then presses Escape in the help: the help closes, the dialog stays and the
// link has the focus again.
async function helpBeside(m, dialog) {
  const { driver } = m;
  const link = `document.querySelector('[data-testid="${dialog}"] .help-link')`;
  assert.ok(await driver.executeScript(`return !!${link};`), `${dialog} holds no help link`);
  await driver.executeScript(`${link}.focus();`);
  m.x.keys("Return");
  await waitForTestId(driver, "help-tree");
  await waitForSettled(driver);
  await roundBothWays(m, `${dialog} with help beside it`);
  await driver.executeScript(`document.querySelector('[data-testid="help-search"]').focus();`);
  m.x.keys("Escape");
  await waitForHelpClosed(driver);
  await waitForSettled(driver);
  assert.ok(await driver.executeScript(`return !!document.querySelector('[data-testid="${dialog}"]');`), `Escape in help closed ${dialog}`);
  assert.ok(await driver.executeScript(`return document.activeElement === ${link};`), `Escape in help put the focus on ${await focusedElement(driver)}, not on its link`);
}

// Closes the open dialog with a real Escape.
async function escapeDialog(m, what) {
  m.x.keys("Escape");
  await waitForNoDialog(m.driver, `Escape left ${what} open`);
  await waitForSettled(m.driver);
}

describe("Tab and Shift+Tab round every dialog, by real keys", () => {
  const m = sharedByGroup(startDialogMachine, async (started) => {
    await runEnvironmentCheck(started.driver);
    await waitForSettled(started.driver);
    started.x = focusedAppWindow(started.appPid());
  });

  test("the PATH repair and the clean-up, alone and with help beside them", async () => {
    for (const [opener, dialog] of [
      ['[data-testid="check-row-codex"] [data-testid="fix-repair_path"]', "path-repair-dialog"],
      ['[data-testid="check-row-env_vars"] [data-testid="fix-clean_env_vars"]', "env-cleanup-dialog"],
    ]) {
      await openDialog(m, opener, `return !!document.querySelector('[data-testid="${dialog}"] [data-state="ready"]');`, dialog);
      await roundBothWays(m, dialog);
      await helpBeside(m, dialog);
      await escapeDialog(m, dialog);
    }
  });

  test("the config.toml apply and restore dialogs and the CC Switch import", async () => {
    const { driver } = m;
    await continuePastChecks(driver);
    await skipInstallsToConfigure(driver);
    await waitForSettled(driver);
    const key = await driver.findElement({ css: '[data-testid="api-key-input"]' });
    await key.sendKeys("sk-dialog-keys-key");
    await waitFor(driver, `const b = document.querySelector('[data-testid="config-apply-button"]'); return b && !b.disabled;`);

    const apply = "config-apply-dialog";
    await openDialog(m, '[data-testid="config-apply-button"]', `return !!document.querySelector('[data-testid="${apply}"]');`, apply);
    await roundBothWays(m, apply);
    await helpBeside(m, apply);
    // Written over the user's own file, which is kept as a backup to restore.
    await driver.executeScript(`document.querySelector('[data-testid="${apply}-confirm"]').focus();`);
    m.x.keys("Return");
    await waitForNoDialog(driver, "the apply dialog stayed open");
    await waitForTestId(driver, "config-restore-button");
    await waitForSettled(driver);

    const restore = "config-restore-dialog";
    await openDialog(m, '[data-testid="config-restore-button"]', `return !!document.querySelector('[data-testid="${restore}"]');`, restore);
    await roundBothWays(m, restore);
    await escapeDialog(m, restore);

    const importing = "import-dialog";
    await openDialog(m, '[data-testid="import-button"]', `return !!document.querySelector('[data-testid="${importing}"]');`, importing);
    await roundBothWays(m, importing);
    await escapeDialog(m, importing);
  });
});
