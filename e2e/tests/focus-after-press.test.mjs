// Where the keyboard focus is once the work a key press started has ended, in the real window:
// every button of every screen's main area, found from the page and pressed with Space or Return,
// leaves the focus on a control of the page, never on its body: on the pressed button when it is
// still there and can be pressed, on the dialog's opener after its Escape or Cancel, on the new
// step's heading after a change of step; and the help panel's close button gives it back to the
// control that opened the panel.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { Key } from "../../harness/session.mjs";
import { sharedByGroup } from "../lib/group.mjs";
import { startMachine } from "../lib/machine.mjs";
import { waitFor, waitForPhase, waitForTestId } from "../lib/page.mjs";
import { waitForSettled } from "../lib/record.mjs";
import { continuePastChecks, finishAnyway, goOnToVerify, runEnvironmentCheck, skipInstallsToConfigure } from "../lib/walks.mjs";

// The buttons of the main area a user can press now, each named by its test id (else its text)
// and its place among those of the same name: page script that sets `pressable` to [name, button]
// pairs.
const FIND_PRESSABLE = `
  const counts = {};
  const pressable = [];
  for (const b of document.querySelectorAll('[data-testid="main-area"] button')) {
    if (b.disabled || b.getAttribute('aria-disabled') === 'true' || b.getClientRects().length === 0) continue;
    if (b.closest('.visually-hidden, [hidden], [inert]')) continue;
    const base = b.getAttribute('data-testid') ?? b.textContent.trim();
    counts[base] = (counts[base] ?? 0) + 1;
    pressable.push([base + '#' + counts[base], b]);
  }`;

const PRESSABLE_BUTTONS = `${FIND_PRESSABLE} return pressable.map(([name]) => name);`;

// Finds the pressable button of that name, brings it into view and gives it the focus; answers
// whether it has it.
const FOCUS_BUTTON = `${FIND_PRESSABLE}
  const found = pressable.find(([name]) => name === arguments[0]);
  if (!found) return false;
  const b = found[1];
  b.scrollIntoView({ block: 'center' });
  b.focus();
  window.__qoPressed = b;
  return document.activeElement === b;`;

// What the page is showing: the current step and whether a dialog is open.
const STATE = `
  const step = document.querySelector('[data-testid="step-nav"] [aria-current="step"]');
  return { step: step ? step.getAttribute('data-testid') : null, dialog: !!document.querySelector('[role="dialog"]') };`;

// Where the focus is: a description of the element, and whether it is a drawn control of the page
// (what Tab reaches, or a heading that takes the focus), never the body.
const FOCUS = `
  const e = document.activeElement;
  const pressed = window.__qoPressed ?? null;
  const describe = (x) => x ? x.tagName.toLowerCase() + (x.getAttribute('data-testid') ? '[' + x.getAttribute('data-testid') + ']' : '') +
    ' "' + x.textContent.trim().slice(0, 40) + '"' : 'nothing';
  const control = !!e && e !== document.body && e.getClientRects().length > 0 &&
    (e.matches('a[href], button, input, select, textarea, [tabindex]') && !e.disabled);
  const pressable = !!pressed && pressed.isConnected && !pressed.disabled && pressed.getAttribute('aria-disabled') !== 'true';
  const heading = document.querySelector('[data-testid="main-area"] h2');
  return {
    on: describe(e),
    control,
    onPressed: e === pressed,
    pressable,
    pressedName: describe(pressed),
    onHeading: !!heading && e === heading,
    inDialog: !!e && !!e.closest('[role="dialog"]'),
  };`;

// Presses a key on the element with the focus, as the user does.
async function pressKey(driver, key) {
  await driver.switchTo().activeElement().sendKeys(key);
}

// Waits until the page has settled and answers where the focus is then.
async function focusOnceSettled(driver) {
  await waitForSettled(driver);
  return driver.executeScript(FOCUS);
}

function assertOnControl(where, what) {
  assert.ok(where.control, `${what}: the focus is on ${where.on}, not on a control of the page`);
}

// After a press that left the step and no dialog: the pressed button has the focus when it can be
// pressed, else some control of the page does.
function assertAfterWork(where, what) {
  assertOnControl(where, what);
  if (where.pressable) assert.ok(where.onPressed, `${what}: the focus is on ${where.on}, not on the pressed ${where.pressedName}`);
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
    await pressKey(driver, how === "Escape" ? Key.ESCAPE : Key.RETURN);
    await waitFor(driver, `return !document.querySelector('[role="dialog"]');`, { message: `${how} left the dialog of ${name} open` });
    const where = await focusOnceSettled(driver);
    assertOnControl(where, `${how} in the dialog of ${name}`);
    if (where.pressable) assert.ok(where.onPressed, `${how} in the dialog of ${name}: the focus is on ${where.on}, not on its opener`);
  }
}

// Presses every button of the screen of `step` once, in turns of Space and Return, and checks the
// focus once each press's work has ended. A press that changes the step is checked on the new
// step's heading; `back()` then returns to the screen, or answers false where there is no way
// back. The buttons whose names begin with `last` are pressed after all others; `prepare`, page
// script, runs before each look for the next button.
async function pressEveryButton(driver, step, back, { last = null, prepare = "" } = {}) {
  const pressed = new Set();
  let turn = 0;
  for (;;) {
    if (prepare !== "") await driver.executeScript(prepare);
    const names = (await driver.executeScript(PRESSABLE_BUTTONS)).filter((n) => !pressed.has(n));
    const name = names.find((n) => last === null || !n.startsWith(last)) ?? names[0];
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
      if ((await back()) === false) return pressed;
    } else {
      assertAfterWork(where, `${name} on ${step}`);
    }
  }
}

// Opens a reached step again from the step list, as a user would, and waits for its screen.
async function reopen(driver, step, ready) {
  await driver.executeScript(`document.querySelector('[data-testid="step-${step}"]').click();`);
  await waitForTestId(driver, `${step.replace("_", "-")}-step`);
  await ready?.();
  await waitForSettled(driver);
}

// Opens the help panel with the focused control, closes it with its close button by the keyboard
// and answers where the focus is then.
async function helpClosedFrom(driver, key) {
  await pressKey(driver, key);
  await waitForTestId(driver, "help-close");
  await waitForSettled(driver);
  await driver.executeScript(`document.querySelector('[data-testid="help-close"]').focus();`);
  await pressKey(driver, Key.RETURN);
  await waitFor(driver, `return !document.querySelector('[data-testid="help-close"]');`, { message: "help stayed open" });
  return focusOnceSettled(driver);
}

describe("the keyboard focus once a pressed button's work has ended", () => {
  // Codex is missing, so the checks fail (with a diagnosis to run) and the install screen has an
  // npm install to prepare and run; every opened address is only noted, and a save dialog is
  // answered with a cancel.
  const m = sharedByGroup(
    () =>
      startMachine({
        tools: { codex: { where: "nowhere" } },
        opener: true,
        env: ({ home }) => ({ QO_TEST_SAVE_DIALOG: `${home.root}/no-save-path` }),
      }),
    async ({ driver }) => {
      await runEnvironmentCheck(driver);
      await waitForSettled(driver);
    },
  );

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

  test("the environment check, the install and configure screens", async () => {
    const { driver } = m;
    // The failed checks let Next on only once "continue anyway" is ticked (again after each run).
    const continueAnyway = `const tick = document.querySelector('[data-testid="env-check-continue-anyway"]');
      if (tick && !tick.checked) tick.click();`;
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
    const pressedOnChecks = await pressEveryButton(driver, "env_check", checks, { prepare: continueAnyway });
    for (const name of ["env-check-recheck-all#1", "env-check-diagnose#1", "wizard-next#1", "wizard-back#1"]) {
      assert.ok(pressedOnChecks.has(name), `${name} was not found on the environment check`);
    }

    await continuePastChecks(driver);
    await waitForSettled(driver);
    const pressedOnInstall = await pressEveryButton(driver, "install", () => reopen(driver, "install"));
    assert.ok(pressedOnInstall.has("install-prepare#1"), "no install was prepared");

    await skipInstallsToConfigure(driver);
    await waitForSettled(driver);
    // With a key the import and the connectivity test can be pressed: it is typed in again once
    // the key's Clear has emptied it. The config.toml text is edited once on each opened screen,
    // which offers the button that restores the generated text (and goes away when pressed).
    const withKey = `const type = (field, text) => {
        Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set.call(field, text);
        field.dispatchEvent(new Event('input', { bubbles: true }));
      };
      const key = document.querySelector('[data-testid="api-key-input"]');
      if (key && key.value === '') type(key, 'sk-focus-test-key');
      const config = document.querySelector('[data-testid="config-text"]');
      if (config && config.value !== '' && !config.__qoEdited) {
        config.__qoEdited = true;
        type(config, config.value + '# mine\\n');
      }`;
    const pressedOnConfigure = await pressEveryButton(
      driver,
      "configure",
      () => reopen(driver, "configure", () => waitForTestId(driver, "guide-steps")),
      { prepare: withKey },
    );
    for (const name of ["import-button#1", "config-apply-button#1", "connectivity-test#1", "config-regenerate#1"]) {
      assert.ok(pressedOnConfigure.has(name), `${name} was not found on the configure screen`);
    }
  });

  test("the verify and done screens, Start over last", async () => {
    const { driver } = m;
    await goOnToVerify(driver);
    // Verify with the gateway test.
    await driver.executeScript(`for (const box of document.querySelectorAll('[data-testid="verify-gateway-toggle"]')) if (!box.checked) box.click();`);
    await waitForSettled(driver);
    const pressedOnVerify = await pressEveryButton(driver, "verify", () => reopen(driver, "verify"));
    assert.ok(pressedOnVerify.has("verify-run#1"), "Verify was not found");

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
    assert.ok([...pressedOnDone].some((name) => name.startsWith("done-start-over")), "Start over was not found");
  });
});
