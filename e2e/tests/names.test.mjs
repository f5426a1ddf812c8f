// What assistive technology hears of every Tab stop, in the real window (the web view's own
// computed names, through WebDriver): on every screen, with help open beside it, in the apply
// dialog, with an install's output shown and in both languages, every control, field and box the
// keyboard reaches has a name, and buttons that show one label ("Copy", "Edit", "Show details",
// "Re-check", "Back to Verify", "Skip") are told apart by what they act on.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { By } from "../../harness/session.mjs";
import { sharedByGroup } from "../lib/group.mjs";
import { waitForCard } from "../lib/install.mjs";
import { click, clickWhenEnabled, setHelp, switchLanguage, waitFor, waitForHelpClosed, waitForNoDialog, waitForTestId } from "../lib/page.mjs";
import { startPressesMachine, WORK_ENDED } from "../lib/presses.mjs";
import { waitForSettled } from "../lib/record.mjs";
import { continuePastChecks, finishAnyway, goOnToVerify, openStep, runEnvironmentCheck, skipInstallsToConfigure } from "../lib/walks.mjs";

// Marks every Tab stop on show (inside the open dialog and what stands beside it, when one is
// open) with data-qo-stop = its number; answers each one's description and visible label: the
// text it draws, for a button.
const MARK_STOPS = `
  for (const old of document.querySelectorAll('[data-qo-stop]')) old.removeAttribute('data-qo-stop');
  const tabbable = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';
  const dialog = document.querySelector('[aria-modal="true"]');
  const stops = [...document.querySelectorAll(tabbable)].filter((x) => x.tabIndex >= 0 && x.getClientRects().length > 0 &&
    !x.closest('[hidden], [inert]') && (!dialog || dialog.contains(x) || !!x.closest('[data-beside-dialog]')));
  return stops.map((x, i) => {
    x.setAttribute('data-qo-stop', String(i));
    const what = x.tagName.toLowerCase() + (x.getAttribute('role') ? '[role=' + x.getAttribute('role') + ']' : '') +
      (x.getAttribute('data-testid') ? '[' + x.getAttribute('data-testid') + ']' : '');
    const button = x.matches('button, [role="button"]');
    return { what, button, label: button ? x.innerText.replace(/\\s+/g, ' ').trim() : null };
  });`;

// The faults of the stops on show: a stop without a name, and buttons of one visible label that
// share a name. `where` says what is on show.
async function nameFaults(driver, where) {
  const stops = await driver.executeScript(MARK_STOPS);
  const elements = await driver.findElements(By.css("[data-qo-stop]"));
  assert.equal(elements.length, stops.length, `${where}: the stops changed while they were looked at`);
  const faults = [];
  const byLabel = new Map();
  for (const [i, stop] of stops.entries()) {
    const element = await driver.findElement(By.css(`[data-qo-stop="${i}"]`));
    const name = (await element.getAccessibleName()).replace(/\s+/g, " ").trim();
    if (name === "") faults.push(`${where}: ${stop.what} has no name`);
    if (stop.button && stop.label !== "") byLabel.set(stop.label, [...(byLabel.get(stop.label) ?? []), name]);
  }
  for (const [label, names] of byLabel) {
    const shared = names.filter((name, i) => name !== "" && names.indexOf(name) !== i);
    if (shared.length > 0) faults.push(`${where}: ${names.length} buttons "${label}" share the names ${[...new Set(shared)].map((n) => `"${n}"`).join(", ")}`);
  }
  return { faults, count: stops.length };
}

// The faults of the screen on show, alone and with help open beside it; in a dialog, help is opened
// by its own link (the header's button lies behind the dialog) and closed by the panel's close.
async function screenFaults(driver, where) {
  await waitForSettled(driver);
  const alone = await nameFaults(driver, where);
  const dialog = await driver.executeScript(`return !!document.querySelector('[aria-modal="true"]');`);
  if (dialog) {
    await clickWhenEnabled(driver, '[aria-modal="true"] [data-help-section]');
    await waitForTestId(driver, "help-tree");
  } else {
    await setHelp(driver, true);
  }
  await waitForSettled(driver);
  const withHelp = await nameFaults(driver, `${where} with help`);
  if (dialog) {
    await click(driver, "help-close");
    await waitForHelpClosed(driver);
  } else {
    await setHelp(driver, false);
  }
  await waitForSettled(driver);
  assert.ok(alone.count > 0 && withHelp.count > alone.count, `${where}: no stops found`);
  return [...alone.faults, ...withHelp.faults];
}

describe("every Tab stop has a name, and buttons of one label are told apart", () => {
  // Codex and Claude Code are missing and their npm installs fail: the checks fail with details and
  // fixes, the install screen has cards that can be skipped and an output to show.
  const m = sharedByGroup(startPressesMachine, async ({ driver }) => {
    await runEnvironmentCheck(driver);
  });

  test("on every screen, with help, in the apply dialog and with an install's output, in both languages", async () => {
    const { driver } = m;
    const faults = [];
    faults.push(...(await screenFaults(driver, "the environment check")));
    await continuePastChecks(driver);
    // Codex CLI's install runs and fails: its output is shown.
    await waitForCard(driver, "codex", "confirm");
    await click(driver, "install-run", '[data-testid="install-card-codex"]');
    await waitFor(driver, WORK_ENDED, { message: "the install did not end" });
    await waitFor(driver, `return !!document.querySelector('[data-testid="install-card-codex"] [role="log"]') ||
      !!document.querySelector('[data-testid="install-card-codex"] [data-testid="job-output-toggle"]');`, { message: "the install showed no output" });
    const toggle = await driver.findElements(By.css('[data-testid="install-card-codex"] [data-testid="job-output-toggle"][aria-expanded="false"]'));
    if (toggle.length > 0) await toggle[0].click();
    await waitForTestId(driver, "job-output");
    faults.push(...(await screenFaults(driver, "the install screen")));
    await skipInstallsToConfigure(driver);
    for (const tool of ["codex", "claude-code"]) {
      await click(driver, `configure-tab-${tool}`);
      faults.push(...(await screenFaults(driver, `the configure screen (${tool})`)));
    }
    await click(driver, "configure-tab-codex");
    await waitForTestId(driver, "api-key-input");
    const key = await driver.findElement(By.css('[data-testid="api-key-input"]'));
    if ((await key.getAttribute("value")) === "") await key.sendKeys("sk-names-of-stops");
    await waitFor(driver, `const b = document.querySelector('[data-testid="config-apply-button"]'); return b && !b.disabled;`);
    await click(driver, "config-apply-button");
    await waitForTestId(driver, "config-apply-dialog");
    faults.push(...(await screenFaults(driver, "the apply dialog")));
    await driver.executeScript(`document.querySelector('[data-testid="config-apply-dialog"] .button--secondary').click();`);
    await waitForNoDialog(driver);
    await goOnToVerify(driver);
    faults.push(...(await screenFaults(driver, "the verify screen")));
    await finishAnyway(driver);
    faults.push(...(await screenFaults(driver, "the done screen")));
    await switchLanguage(driver, "zh-CN");
    for (const step of ["env_check", "install", "configure", "done"]) {
      await openStep(driver, step);
      faults.push(...(await screenFaults(driver, `${step} in Chinese`)));
    }
    await switchLanguage(driver, "en");
    assert.deepEqual(faults, []);
  });
});
