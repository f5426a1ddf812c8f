// Where the keyboard focus is once the work a key press started has ended, in the real window:
// every button of every screen's main area, found from the page and pressed with Space or Return,
// leaves the focus on a control of the page, never on its body, and in view: on the pressed button
// when it is still there and can be pressed, else inside the pressed button's group (its card or
// check row); where the press replaced the button, on the button drawn anew, else on what tells the
// card's new state (its message) or on the card itself, never on another of its controls (Confirm
// and run after Prepare, Undo skip after Skip); on the dialog's opener after its Escape or Cancel,
// on the new step's heading after a change of step; and the help panel's close button gives it back
// to the control that opened the panel. Every install card (Prepare, the retry of a failed install,
// the offline download) and every check row is pressed. A button the user scrolled to by a key stays
// in view while its work moves it.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { Key } from "../../harness/session.mjs";
import { sharedByGroup } from "../lib/group.mjs";
import { pressKey } from "../lib/keys.mjs";
import { DESCRIBE, waitFor, waitForHelpClosed, waitForNoDialog, waitForPhase, waitForTestId } from "../lib/page.mjs";
import {
  baseOf,
  CONTINUE_ANYWAY,
  FILL_CONFIGURE,
  FOCUS_BUTTON,
  GROUP_OF,
  PRESSABLE_BUTTONS,
  reopen,
  startPressesMachine,
  STATE,
  wasPressed,
  WITH_GATEWAY_TEST,
  WORK_ENDED,
} from "../lib/presses.mjs";
import { recordStates, recordedStates, waitForSettled } from "../lib/record.mjs";
import { continuePastChecks, finishAnyway, goOnToVerify, runEnvironmentCheck, skipInstallsToConfigure } from "../lib/walks.mjs";

// Where the focus is: a description of the element, and whether it is a drawn control of the page
// (what Tab reaches, or a heading or group that takes the focus), never the body; how much of it
// the main area shows; whether it is inside the pressed button's group and, where that button
// went, on the button drawn anew or on what tells the group's new state.
const FOCUS = `${GROUP_OF}
  ${DESCRIBE}
  const e = document.activeElement;
  const pressed = window.__qoPressed ?? null;
  const drawn = (x) => x.getClientRects().length > 0 && !x.closest('[hidden], [inert]');
  const control = !!e && e !== document.body && drawn(e) &&
    (e.matches('a[href], button, input, select, textarea, [tabindex]') && !e.disabled);
  const pressable = !!pressed && pressed.isConnected && drawn(pressed) && !pressed.disabled && pressed.getAttribute('aria-disabled') !== 'true';
  const heading = document.querySelector('[data-testid="main-area"] h2');
  // The share of the focused element inside the main area's visible part (of as much as fits).
  const main = document.querySelector('[data-testid="main-area"]');
  let shown = 1;
  if (e && main.contains(e)) {
    const r = e.getBoundingClientRect(), m = main.getBoundingClientRect();
    const top = m.top + main.clientTop, left = m.left + main.clientLeft;
    const w = Math.min(r.right, left + main.clientWidth) - Math.max(r.left, left);
    const h = Math.min(r.bottom, top + main.clientHeight) - Math.max(r.top, top);
    const whole = Math.min(r.width, main.clientWidth) * Math.min(r.height, main.clientHeight);
    shown = whole > 0 ? (Math.max(0, w) * Math.max(0, h)) / whole : 0;
  }
  const group = window.__qoGroup ?? null;
  const groupThere = !!group && group.isConnected;
  const canPress = (x) => drawn(x) && !x.disabled && x.getAttribute('aria-disabled') !== 'true';
  const tabbable = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';
  const replaced = !!pressed && (!pressed.isConnected || !drawn(pressed));
  // What a card or row offers in place of a button that went: the button drawn anew, else what
  // tells its new state (a message, a value shown) or the group itself, never another of its controls.
  const nameOf = (x) => x.getAttribute('data-testid') ?? x.textContent.trim();
  const inCard = groupThere && group.matches(card) && replaced;
  const anew = inCard ? [...group.querySelectorAll(tabbable)].filter(canPress).find((x) => nameOf(x) === nameOf(pressed)) ?? null : null;
  const controlSelector = 'a[href], button, input, select, textarea, summary, [role="button"], [role="checkbox"], [role="radio"], [role="tab"]';
  const onStateOrGroup = !!e && groupThere && (e === group || (group.contains(e) && !e.matches(controlSelector) && !e.matches(tabbable)));
  const inText = !!e && e.matches('textarea, input:not([type="checkbox"]):not([type="radio"])');
  return {
    on: describe(e),
    control,
    onPressed: e === pressed,
    pressable,
    pressedName: describe(pressed),
    onHeading: !!heading && e === heading,
    inDialog: !!e && !!e.closest('[role="dialog"]'),
    shown,
    group: groupThere ? describe(group).slice(0, 60) : null,
    inGroup: groupThere && !!e && group.contains(e),
    inCard,
    anew: anew ? describe(anew) : null,
    onAnew: !!anew && e === anew,
    onStateOrGroup,
    inText,
  };`;

// Waits until the work the press started has ended and the page has settled; answers where the
// focus is then.
async function focusOnceSettled(driver) {
  await waitFor(driver, WORK_ENDED, { message: "the work of a press did not end" });
  await waitForSettled(driver);
  return driver.executeScript(FOCUS);
}

function assertOnControl(where, what) {
  assert.ok(where.control, `${what}: the focus is on ${where.on}, not on a control of the page`);
  assert.ok(where.shown >= 0.5, `${what}: the focus is on ${where.on}, of which the main area shows ${Math.round(where.shown * 100)} %`);
}

// After a press that left the step and no dialog: the pressed button has the focus when it can be
// pressed, else a control of its group does; where the press replaced it in a card or row, the
// button drawn anew, else the card's message or the card itself, or the text field the press opened
// for typing (Edit).
function assertAfterWork(where, what) {
  assertOnControl(where, what);
  if (where.pressable) assert.ok(where.onPressed, `${what}: the focus is on ${where.on}, not on the pressed ${where.pressedName}`);
  if (where.group === null) return;
  assert.ok(where.inGroup, `${what}: the focus is on ${where.on}, outside the pressed button's group ${where.group}`);
  if (!where.inCard) return;
  if (where.anew !== null) assert.ok(where.onAnew, `${what}: the focus is on ${where.on}, not on ${where.anew}, the pressed button drawn anew`);
  else assert.ok(where.onStateOrGroup || where.inText, `${what}: the focus is on ${where.on}, a control of ${where.group} other than the pressed one`);
}

// A dialog opened by the press: Escape, then (opened again) Cancel, each give the focus back to
// the button that opened it.
async function closeDialogBothWays(driver, name, key) {
  for (const how of ["Escape", "Cancel"]) {
    if (how === "Cancel") {
      assert.ok(await driver.executeScript(FOCUS_BUTTON, name), `${name} is gone after Escape`);
      await pressKey(driver, key);
      await waitFor(driver, `return !!document.querySelector('[role="dialog"]');`, { message: `${name} opened no dialog again` });
      await waitForSettled(driver);
      await driver.executeScript(`document.querySelector('[role="dialog"] .dialog__footer button').focus();`);
    }
    const inside = await driver.executeScript(FOCUS);
    assert.ok(inside.inDialog, `${name}: the dialog did not take the focus (${inside.on})`);
    // Cancel is pressed with the other key than its opener: the same key again at once would be the
    // second half of the press that opened the dialog, which acts on nothing it was not pressed on.
    await pressKey(driver, how === "Escape" ? Key.ESCAPE : key === Key.RETURN ? Key.SPACE : Key.RETURN);
    await waitForNoDialog(driver, `${how} left the dialog of ${name} open`);
    const where = await focusOnceSettled(driver);
    assertOnControl(where, `${how} in the dialog of ${name}`);
    if (where.pressable) assert.ok(where.onPressed, `${how} in the dialog of ${name}: the focus is on ${where.on}, not on its opener`);
  }
}

// Presses every button of the screen of `step` once, in turns of Space and Return, and checks the
// focus once each press's work has ended. A press that changes the step is checked on the new
// step's heading; `back()` then returns to the screen, or answers false where there is no way
// back. The buttons whose test ids begin with `last` are pressed after all others; `prepare`, page
// script, runs before each look for the next button. Answers the names pressed.
async function pressEveryButton(driver, step, back, { last = null, prepare = "" } = {}) {
  const pressed = new Set();
  let turn = 0;
  for (;;) {
    if (prepare !== "") await driver.executeScript(prepare);
    const names = (await driver.executeScript(PRESSABLE_BUTTONS)).filter((n) => !pressed.has(n));
    const name = names.find((n) => last === null || !baseOf(n).startsWith(last)) ?? names[0];
    if (name === undefined) {
      console.log(`pressed on ${step}: ${[...pressed].join(", ")}`);
      return pressed;
    }
    pressed.add(name);
    if (!(await driver.executeScript(FOCUS_BUTTON, name))) continue;
    const key = turn++ % 2 === 0 ? Key.SPACE : Key.RETURN;
    await pressKey(driver, key);
    const where = await focusOnceSettled(driver);
    const now = await driver.executeScript(STATE);
    if (now.dialog) {
      await closeDialogBothWays(driver, name, key);
    } else if (now.step !== `step-${step}`) {
      assert.ok(where.onHeading, `${name} on ${step} led to ${now.step}: the focus is on ${where.on}, not on its heading`);
      assertOnControl(where, `${name} on ${step}`);
      if ((await back()) === false) return pressed;
    } else {
      assertAfterWork(where, `${name} on ${step}`);
    }
  }
}

// Opens the help panel with the focused control, closes it with its close button by the keyboard
// and answers where the focus is then.
async function helpClosedFrom(driver, key) {
  await pressKey(driver, key);
  await waitForTestId(driver, "help-close");
  await waitForSettled(driver);
  await driver.executeScript(`document.querySelector('[data-testid="help-close"]').focus();`);
  await pressKey(driver, Key.RETURN);
  await waitForHelpClosed(driver);
  return focusOnceSettled(driver);
}

// The check rows that offer a button now, by test id, each with whether it offers a re-check.
const ROWS_WITH_BUTTONS = `return [...document.querySelectorAll('[data-check-id]')]
  .filter((row) => row.querySelector('button'))
  .map((row) => [row.getAttribute('data-testid'), !!row.querySelector('[data-testid="fix-rerun"]')]);`;

describe("the keyboard focus once a pressed button's work has ended", () => {
  const m = sharedByGroup(startPressesMachine, async ({ driver }) => {
    await runEnvironmentCheck(driver);
    await waitForSettled(driver);
  });

  test("the header's Help button and a help link on the screen get the focus back when the panel closes", async () => {
    const { driver } = m;
    await driver.executeScript(`document.querySelector('[data-testid="help-button"]').focus();`);
    let where = await helpClosedFrom(driver, Key.SPACE);
    assert.equal(where.on.startsWith("button[help-button]"), true, `the focus is on ${where.on}, not on Help`);

    await driver.executeScript(`const link = document.querySelector('[data-testid="main-area"] .help-link');
      link.focus(); window.__qoPressed = link;`);
    where = await helpClosedFrom(driver, Key.RETURN);
    assert.ok(where.onPressed, `the focus is on ${where.on}, not on the help link`);
  });

  test("a button the user scrolled to stays in view while its work folds the screen above it and unfolds it again", async () => {
    const { driver } = m;
    // Re-check everything, at the end of the main area, scrolled a little short of that end.
    await driver.executeScript(`const button = document.querySelector('[data-testid="env-check-recheck-all"]');
      button.focus();
      window.__qoPressed = button;
      window.__qoGroup = null;
      const main = document.querySelector('[data-testid="main-area"]');
      main.scrollTop = main.scrollHeight - main.clientHeight - 40;`);
    await waitForSettled(driver);
    // Down scrolls the main area to its end, where the button is shown whole.
    await pressKey(driver, Key.ARROW_DOWN);
    await waitFor(driver, `const main = document.querySelector('[data-testid="main-area"]');
      return main.scrollTop >= main.scrollHeight - main.clientHeight - 1;`, { message: "Down did not scroll the main area to its end" });
    await waitForSettled(driver);
    // The run empties the screen above the button while it goes on and fills it again.
    await recordStates(driver, "recheck-phase", `return document.querySelector('[data-testid="env-check-step"]').getAttribute('data-phase');`);
    await pressKey(driver, Key.SPACE);
    const where = await focusOnceSettled(driver);
    assert.deepEqual(await recordedStates(driver, "recheck-phase"), ["done", "running", "done"]);
    assertOnControl(where, "Re-check everything after Down");
    assert.ok(where.onPressed, `the focus is on ${where.on}, not on Re-check everything`);
  });

  test("the environment check, the install and configure screens", async () => {
    const { driver } = m;
    // Back leads to the start screen, whose Start (by the keyboard) leads on to the checks again.
    const checks = async () => {
      const { step } = await driver.executeScript(STATE);
      if (step !== "step-welcome") {
        await reopen(driver, "env_check", () => waitForPhase(driver, "done"));
      } else {
        await driver.executeScript(`document.querySelector('[data-testid="welcome-start"]').focus();`);
        await pressKey(driver, Key.SPACE);
        await waitForPhase(driver, "done");
        const where = await focusOnceSettled(driver);
        assert.ok(where.onHeading, `Start: the focus is on ${where.on}, not on the checks' heading`);
      }
    };
    const onChecks = await pressEveryButton(driver, "env_check", checks, { prepare: CONTINUE_ANYWAY });
    for (const name of ["env-check-recheck-all", "env-check-diagnose", "wizard-next", "wizard-back"]) {
      assert.ok(wasPressed(onChecks, name), `${name} was not found on the environment check`);
    }
    const rows = await driver.executeScript(ROWS_WITH_BUTTONS);
    assert.ok(rows.filter(([, recheck]) => recheck).length >= 2, `too few rows offer a re-check: ${JSON.stringify(rows)}`);
    for (const [row, recheck] of rows) {
      assert.ok([...onChecks].some((name) => name.startsWith(`${row} `)), `no button of ${row} was pressed`);
      if (recheck) assert.ok(onChecks.has(`${row} fix-rerun#1`), `the re-check of ${row} was not pressed`);
    }

    await continuePastChecks(driver);
    await waitForSettled(driver);
    const onInstall = await pressEveryButton(driver, "install", () => reopen(driver, "install"));
    // Prepare (after Skip and Undo skip) and the retry of the failed install on each npm card, and
    // the desktop client's offline download.
    for (const press of [
      "install-card-codex install-prepare#1",
      "install-card-codex install-retry#1",
      "install-card-claude-code install-prepare#1",
      "install-card-claude-code install-retry#1",
      "install-card-codex-app install-prepare#1",
    ]) {
      assert.ok(onInstall.has(press), `${press} was not pressed`);
    }

    await skipInstallsToConfigure(driver);
    await waitForSettled(driver);
    const pressedOnConfigure = await pressEveryButton(
      driver,
      "configure",
      () => reopen(driver, "configure", () => waitForTestId(driver, "guide-steps")),
      { prepare: FILL_CONFIGURE },
    );
    for (const name of ["import-button", "config-apply-button", "connectivity-test", "config-regenerate"]) {
      assert.ok(wasPressed(pressedOnConfigure, name), `${name} was not found on the configure screen`);
    }
  });

  test("the verify and done screens, Start over last", async () => {
    const { driver } = m;
    await goOnToVerify(driver);
    // Verify with the gateway test.
    await driver.executeScript(WITH_GATEWAY_TEST);
    await waitForSettled(driver);
    const pressedOnVerify = await pressEveryButton(driver, "verify", () => reopen(driver, "verify"));
    assert.ok(wasPressed(pressedOnVerify, "verify-run"), "Verify was not found");

    await finishAnyway(driver);
    await waitForSettled(driver);
    // Start over leaves the done screen for good: it is pressed last.
    const pressedOnDone = await pressEveryButton(
      driver,
      "done",
      async () => {
        const { step } = await driver.executeScript(STATE);
        if (step === "step-welcome") return false;
        await reopen(driver, "done");
      },
      { last: "done-start-over" },
    );
    assert.ok(wasPressed(pressedOnDone, "done-start-over"), "Start over was not found");
  });
});
