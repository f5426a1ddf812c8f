// What assistive technology hears of every Tab stop, in the real window (the web view's own
// computed names, through WebDriver): on every screen, with help open beside it, in the apply
// dialog, with an install's output shown and in both languages, every control, field and box the
// keyboard reaches has a name that begins with the text it shows (what a voice-control user says,
// a tooltip being no part of it) and says that text once, and no two share a name: controls that
// show one label ("Copy", "Edit", "Show details", "Re-check", "What does this do?", a check box on
// each card) are told apart by what they act on, and a component shown twice, once per tool (each
// npm card's output, each verify card's diagnosis), by its tool.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { By } from "../../harness/session.mjs";
import { sharedByGroup } from "../lib/group.mjs";
import { waitForCard } from "../lib/install.mjs";
import { click, clickWhenEnabled, setHelp, switchLanguage, waitFor, waitForHelpClosed, waitForNoDialog, waitForTestId } from "../lib/page.mjs";
import { startInstallersToPress, startPressesMachine, WITH_GATEWAY_TEST, WORK_ENDED } from "../lib/presses.mjs";
import { waitForSettled } from "../lib/record.mjs";
import { continuePastChecks, finishAnyway, goOnToVerify, openStep, runEnvironmentCheck, skipInstallsToConfigure } from "../lib/walks.mjs";

// Marks every Tab stop on show (inside the open dialog and what stands beside it, when one is
// open) with data-qo-stop = its number; answers each one's description and the text the eye reads
// as its own: a button's or a link's text, a check box's or a radio's label, a field's label (none
// for a box without one). Text kept for assistive technology alone or drawn invisible (a label
// holding the room of another) is not read.
const MARK_STOPS = `
  for (const old of document.querySelectorAll('[data-qo-stop]')) old.removeAttribute('data-qo-stop');
  const tabbable = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';
  const dialog = document.querySelector('[aria-modal="true"]');
  const stops = [...document.querySelectorAll(tabbable)].filter((x) => x.tabIndex >= 0 && x.getClientRects().length > 0 &&
    !x.closest('[hidden], [inert]') && (!dialog || dialog.contains(x) || !!x.closest('[data-beside-dialog]')));
  const seen = (text) => {
    const parent = text.parentElement;
    if (parent.closest('.visually-hidden, [aria-hidden="true"]') || getComputedStyle(parent).visibility !== 'visible') return false;
    const range = document.createRange();
    range.selectNodeContents(text);
    return [...range.getClientRects()].some((r) => r.width > 0 && r.height > 0);
  };
  const shownText = (element) => {
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    const pieces = [];
    for (let node = walker.nextNode(); node; node = walker.nextNode()) if (seen(node)) pieces.push(node.data);
    return pieces.join(' ').replace(/\\s+/g, ' ').trim();
  };
  return stops.map((x, i) => {
    x.setAttribute('data-qo-stop', String(i));
    const what = x.tagName.toLowerCase() + (x.getAttribute('role') ? '[role=' + x.getAttribute('role') + ']' : '') +
      (x.getAttribute('data-testid') ? '[' + x.getAttribute('data-testid') + ']' : '');
    const own = x.matches('button, a[href], summary, [role="button"], [role="tab"], [role="link"]');
    const label = x.labels?.[0] ?? null;
    return { what, shown: own ? shownText(x) : label ? shownText(label) : '' };
  });`;

// The faults of the stops on show: a stop without a name, a name that does not begin with the
// text the stop shows, and stops that share a name. `where` says what is on show.
async function nameFaults(driver, where) {
  const stops = await driver.executeScript(MARK_STOPS);
  const elements = await driver.findElements(By.css("[data-qo-stop]"));
  assert.equal(elements.length, stops.length, `${where}: the stops changed while they were looked at`);
  const faults = [];
  const byName = new Map();
  for (const [i, stop] of stops.entries()) {
    const element = await driver.findElement(By.css(`[data-qo-stop="${i}"]`));
    const name = (await element.getAccessibleName()).replace(/\s+/g, " ").trim();
    // Compared without blanks: a label's lines are one text to the name, run together to the eye.
    const bare = (text) => text.replace(/\s+/g, "");
    if (name === "") faults.push(`${where}: ${stop.what} has no name`);
    else if (!bare(name).startsWith(bare(stop.shown))) faults.push(`${where}: ${stop.what} shows "${stop.shown}" and is named "${name}"`);
    else if (stop.shown !== "" && bare(name).slice(bare(stop.shown).length).startsWith(bare(stop.shown))) {
      faults.push(`${where}: ${stop.what} says "${stop.shown}" twice in its name "${name}"`);
    }
    if (name !== "") byName.set(name, [...(byName.get(name) ?? []), stop.what]);
  }
  for (const [name, stopsNamed] of byName) {
    if (stopsNamed.length > 1) faults.push(`${where}: ${stopsNamed.join(", ")} share the name "${name}"`);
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

describe("every Tab stop has a name that begins with the text it shows, and no two share one", () => {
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
    // Codex CLI's install runs and fails: its output is shown; then Claude Code's, so that two
    // cards show an output each.
    for (const [i, target] of ["codex", "claude-code"].entries()) {
      const card = `[data-testid="install-card-${target}"]`;
      await waitForCard(driver, target, "confirm");
      await click(driver, "install-run", card);
      await waitFor(driver, WORK_ENDED, { message: "the install did not end" });
      await waitFor(driver, `return !!document.querySelector(arguments[0] + ' [role="log"]') ||
        !!document.querySelector(arguments[0] + ' [data-testid="job-output-toggle"]');`, { args: [card], message: "the install showed no output" });
      const toggle = await driver.findElements(By.css(`${card} [data-testid="job-output-toggle"][aria-expanded="false"]`));
      if (toggle.length > 0) await toggle[0].click();
      await waitFor(driver, `return document.querySelectorAll('[data-testid="job-output"] [role="log"]').length === arguments[0];`, {
        args: [i + 1],
        message: `${target}'s output is not shown`,
      });
      faults.push(...(await screenFaults(driver, `the install screen with ${i + 1} output(s)`)));
    }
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
    // Both tools verified and failing: each card shows its diagnosis, with the same controls.
    for (const tool of ["codex", "claude-code"]) await click(driver, "verify-run", `[data-testid="verify-card-${tool}"]`);
    await waitFor(driver, `return document.querySelectorAll('[data-testid="diagnosis-panel"] [data-testid="report-copy"]').length === 2;`, {
      message: "the two diagnoses were not shown",
    });
    faults.push(...(await screenFaults(driver, "the verify screen with two diagnoses")));
    await driver.executeScript(WITH_GATEWAY_TEST);
    faults.push(...(await screenFaults(driver, "the verify screen with the gateway tests")));
    await finishAnyway(driver);
    faults.push(...(await screenFaults(driver, "the done screen")));
    await switchLanguage(driver, "zh-CN");
    for (const step of ["env_check", "install", "configure", "verify", "done"]) {
      await openStep(driver, step);
      faults.push(...(await screenFaults(driver, `${step} in Chinese`)));
    }
    await switchLanguage(driver, "en");
    assert.deepEqual(faults, []);
  });

  describe("on a machine whose installers come from a mirror", () => {
    // Node.js, CC Switch and the Codex desktop client are missing: their cards offer one-click
    // installs, each with its own "What does this do?".
    const installers = sharedByGroup(startInstallersToPress, async ({ driver }) => {
      await runEnvironmentCheck(driver);
    });

    test("on the install screen", async () => {
      const { driver } = installers;
      await continuePastChecks(driver);
      assert.deepEqual(await screenFaults(driver, "the install screen"), []);
    });
  });
});
