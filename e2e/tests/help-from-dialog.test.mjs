// Help opened from a dialog, by the keyboard alone, in the real window: every help link inside the
// PATH repair, the clean-up and the config.toml apply dialogs, reached and pressed with real keys,
// opens the help panel beside the dialog, where it can be read; Tab reaches the panel's close,
// whose Return hands the focus back to the link. Help opened from a dialog that Escape closed
// since hands it to the control that opened the dialog.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { Key } from "../../harness/session.mjs";
import { sharedByGroup } from "../lib/group.mjs";
import { pressKey, tabUntil } from "../lib/keys.mjs";
import { HEALTHY_MACHINE, USER_ENVIRONMENT_KEY, registryOf, startMachine } from "../lib/machine.mjs";
import { focusedElement, waitFor, waitForHelpClosed, waitForNoDialog, waitForTestId } from "../lib/page.mjs";
import { waitForSettled } from "../lib/record.mjs";
import { continuePastChecks, runEnvironmentCheck, skipInstallsToConfigure } from "../lib/walks.mjs";

// Codex CLI installed but not on PATH (the PATH repair) and a leftover API key (the clean-up).
const startDialogMachine = () =>
  startMachine({
    tools: { codex: { version: "codex-cli 0.46.0", where: "npm-global" } },
    registry: registryOf(HEALTHY_MACHINE, {
      hkcu: { [USER_ENVIRONMENT_KEY]: { OPENAI_API_KEY: "sk-help-from-dialog-123456" } },
    }),
  });

// Presses Tab until the page script `reached` answers true, failing the test when 250 presses do not
// reach `what`.
const tabTo = (driver, reached, what) => tabUntil(driver, reached, { limit: 250, what });

const ON_HELP_CLOSE = `return document.activeElement?.getAttribute('data-testid') === 'help-close';`;

// Whether the help panel's content is drawn above everything at its middle (not under a backdrop).
const HELP_ON_TOP = `
  const content = document.querySelector('[data-testid="help-content"]');
  const r = content.getBoundingClientRect();
  const top = document.elementFromPoint(r.left + r.width / 2, r.top + Math.min(r.height / 2, 40));
  return !!top && !!top.closest('[data-testid="help-panel"]');`;

// Reaches the open dialog's help link `index` by Tab, opens help with Return, reaches the panel's
// close by Tab and presses Return there: the focus is back on the link.
async function helpFromLink(driver, dialog, index) {
  const link = `document.querySelectorAll('[data-testid="${dialog}"] .help-link')[${index}]`;
  await tabTo(driver, `return document.activeElement === ${link};`, `help link ${index} of ${dialog}`);
  await pressKey(driver, Key.RETURN);
  await waitForTestId(driver, "help-close");
  await waitForTestId(driver, "help-tree");
  await waitForSettled(driver);
  assert.ok(await driver.executeScript(HELP_ON_TOP), `help opened from ${dialog} is drawn under the dialog's backdrop`);
  await tabTo(driver, ON_HELP_CLOSE, `the help panel's close from ${dialog}`);
  await pressKey(driver, Key.RETURN);
  await waitForHelpClosed(driver);
  await waitForSettled(driver);
  const back = await driver.executeScript(`return document.activeElement === ${link};`);
  assert.ok(back, `closing help opened from ${dialog} put the focus on ${await focusedElement(driver)}, not on its help link`);
}

// Opens a dialog with the keyboard from the button `opener` (a CSS selector) and waits for it. Space
// opens it: the dialog may put the focus on a help link, and a Return on it at once would be the
// second half of the press that opened the dialog, which acts on nothing the page moved the focus to.
async function openDialog(driver, opener, dialog, ready) {
  await driver.executeScript(`document.querySelector(arguments[0]).focus();`, opener);
  await pressKey(driver, Key.SPACE);
  await waitFor(driver, ready, { message: `${dialog} did not open` });
  await waitForSettled(driver);
}

// Every help link of the dialog opened by `opener`, each pressed in turn; then Escape.
async function everyHelpLinkOf(driver, opener, dialog, ready) {
  await openDialog(driver, opener, dialog, ready);
  const links = await driver.executeScript(`return document.querySelectorAll('[data-testid="${dialog}"] .help-link').length;`);
  assert.ok(links > 0, `${dialog} holds no help link`);
  for (let index = 0; index < links; index += 1) await helpFromLink(driver, dialog, index);
  await pressKey(driver, Key.ESCAPE);
  await waitForNoDialog(driver, `Escape left ${dialog} open`);
}

const REPAIRS = [
  { opener: '[data-testid="check-row-codex"] [data-testid="fix-repair_path"]', dialog: "path-repair-dialog" },
  { opener: '[data-testid="check-row-env_vars"] [data-testid="fix-clean_env_vars"]', dialog: "env-cleanup-dialog" },
];
const readyOf = (dialog) => `return !!document.querySelector('[data-testid="${dialog}"] [data-state="ready"]');`;

describe("help opened from a dialog by the keyboard", () => {
  const m = sharedByGroup(startDialogMachine, async ({ driver }) => {
    await runEnvironmentCheck(driver);
    await waitForSettled(driver);
  });

  test("every help link of the repair dialogs: the panel is read beside the dialog and its close returns to the link", async () => {
    for (const { opener, dialog } of REPAIRS) await everyHelpLinkOf(m.driver, opener, dialog, readyOf(dialog));
  });

  test("help opened from a dialog that Escape closed since gives the focus to the dialog's opener", async () => {
    const { driver } = m;
    const { opener, dialog } = REPAIRS[0];
    await openDialog(driver, opener, dialog, readyOf(dialog));
    await tabTo(driver, `return !!document.activeElement?.closest('[data-testid="${dialog}"] .help-link');`, `the help link of ${dialog}`);
    await pressKey(driver, Key.RETURN);
    await waitForTestId(driver, "help-close");
    await waitForSettled(driver);
    await pressKey(driver, Key.ESCAPE);
    await waitForNoDialog(driver, "Escape left the dialog open");
    await waitForSettled(driver);
    // From the dialog's opener, on through the page to the panel's close.
    await tabTo(driver, ON_HELP_CLOSE, "the help panel's close");
    await pressKey(driver, Key.RETURN);
    await waitForHelpClosed(driver);
    await waitForSettled(driver);
    const on = await focusedElement(driver);
    assert.ok(await driver.executeScript(`return document.activeElement === document.querySelector(arguments[0]);`, opener), `the focus is on ${on}, not on the dialog's opener`);
  });

  test("every help link of the config.toml apply dialog", async () => {
    const { driver } = m;
    await continuePastChecks(driver);
    await skipInstallsToConfigure(driver);
    // The dialog opens once a key is there.
    const key = await driver.findElement({ css: '[data-testid="api-key-input"]' });
    await key.sendKeys("sk-help-from-dialog-key");
    await waitFor(driver, `return !document.querySelector('[data-testid="config-apply-button"]').disabled;`);
    await everyHelpLinkOf(driver, '[data-testid="config-apply-button"]', "config-apply-dialog", `return !!document.querySelector('[data-testid="config-apply-dialog"]');`);
  });
});
