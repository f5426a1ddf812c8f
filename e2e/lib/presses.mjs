// Pressing the buttons of a screen one after the other, as the window tests that walk a whole
// screen do: the buttons a user can press now, each named by its group and place, the focus given
// to one of them, whether the work a press started has ended, and what the page shows.
import { pressReal } from "./keys.mjs";
import { startMachine } from "./machine.mjs";
import { holdAnswers, releaseAnswers, sentMessages, waitForSettled } from "./record.mjs";
import { waitFor, waitForNoDialog, waitForPhase, waitForTestId } from "./page.mjs";
import { continuePastChecks, goOnToVerify, skipInstallsToConfigure } from "./walks.mjs";

// npm answers its version and prefix; every install fails, so that each npm card offers a retry.
function failingNpm({ npmGlobal }) {
  return `#!/bin/sh
if [ "$1" = "prefix" ]; then echo "${npmGlobal}"; exit 0; fi
if [ "$1" = "--version" ] || [ "$1" = "-v" ]; then echo "10.9.0"; exit 0; fi
echo "npm error code E404"
exit 1
`;
}

// A machine whose screens offer every kind of press: Codex and Claude Code are missing, so the
// checks fail (with a diagnosis to run) and the install screen has two npm installs to prepare and
// run, which fail, beside the desktop client's; every opened address is only noted, and a save
// dialog is answered with a cancel.
export const startPressesMachine = () =>
  startMachine({
    tools: { codex: { where: "nowhere" }, claude: { where: "nowhere" }, npm: { script: failingNpm } },
    opener: true,
    env: ({ home }) => ({ QO_TEST_SAVE_DIALOG: `${home.root}/no-save-path` }),
  });

// Page script that ticks "continue anyway" on the environment check when it is offered: the failed
// checks let Next on only once it is ticked (again after each run).
export const CONTINUE_ANYWAY = `const tick = document.querySelector('[data-testid="env-check-continue-anyway"]');
  if (tick && !tick.checked) tick.click();`;

// The group a control stands in: its card or check row, else the part of the page (a dialog, the
// main area, the help panel); named by its test id.
export const GROUP_OF = `const card = '.card, [data-check-id]';
  const groupOf = (x) => x.closest(card + ', [aria-modal="true"], [data-focus-region]');
  const groupName = (g) => g.getAttribute('data-testid') ?? g.closest('[data-testid]')?.getAttribute('data-testid') ?? g.className;`;

// The buttons of the main area a user can press now, each named by its group, its test id (else
// its text) and its place among those of the same name in that group ("install-card-codex
// install-run#1"): page script that sets `pressable` to [name, button] pairs.
export const FIND_PRESSABLE = `${GROUP_OF}
  const counts = {};
  const pressable = [];
  for (const b of document.querySelectorAll('[data-testid="main-area"] button')) {
    if (b.disabled || b.getAttribute('aria-disabled') === 'true' || b.getClientRects().length === 0) continue;
    if (b.closest('.visually-hidden, [hidden], [inert]')) continue;
    const base = groupName(groupOf(b)) + ' ' + (b.getAttribute('data-testid') ?? b.textContent.trim());
    counts[base] = (counts[base] ?? 0) + 1;
    pressable.push([base + '#' + counts[base], b]);
  }`;

export const PRESSABLE_BUTTONS = `${FIND_PRESSABLE} return pressable.map(([name]) => name);`;

// Finds the pressable button of that name, brings it into view and gives it the focus, noting its
// group; answers whether the button has the focus.
export const FOCUS_BUTTON = `${FIND_PRESSABLE}
  const found = pressable.find(([name]) => name === arguments[0]);
  if (!found) return null;
  const b = found[1];
  b.scrollIntoView({ block: 'center' });
  b.focus();
  window.__qoPressed = b;
  window.__qoGroup = groupOf(b);
  return document.activeElement === b;`;

// The next button of the screen not pressed yet (of those `pressed` names), given the focus and
// noted as pressed once the page has settled; null when every one has been. `prepare`, page script,
// runs before each look.
export async function focusNextButton(driver, pressed, prepare = "") {
  for (;;) {
    if (prepare !== "") await driver.executeScript(prepare);
    const name = (await driver.executeScript(PRESSABLE_BUTTONS)).find((n) => !pressed.has(n));
    if (name === undefined) return null;
    pressed.add(name);
    if (await driver.executeScript(FOCUS_BUTTON, name)) {
      await waitForSettled(driver);
      return name;
    }
  }
}

// Whether work a press started is still going on: a busy button, a check that runs, an install
// card preparing, running, downloading or re-checking.
export const WORK_ENDED = `return !document.querySelector('[aria-busy="true"], [data-check-id][data-status="running"], ' +
  '[data-testid="install-busy"], [data-testid^="install-card-"]:is([data-phase="starting"], [data-phase="running"], [data-phase="downloading"])');`;

// What the page is showing: the current step and whether a dialog is open.
export const STATE = `
  const step = document.querySelector('[data-testid="step-nav"] [aria-current="step"]');
  return { step: step ? step.getAttribute('data-testid') : null, dialog: !!document.querySelector('[role="dialog"]') };`;

// The name of a pressed button without its group and place: its test id or text.
export const baseOf = (name) => name.slice(name.indexOf(" ") + 1).replace(/#\d+$/, "");

// Whether a button of that test id (or text) was pressed, in any group.
export const wasPressed = (pressed, base) => [...pressed].some((name) => baseOf(name) === base);

// Opens a reached step again from the step list, as a user would, and waits for its screen.
export async function reopen(driver, step, ready) {
  await driver.executeScript(`document.querySelector('[data-testid="step-${step}"]').click();`);
  await waitForTestId(driver, `${step.replace("_", "-")}-step`);
  await ready?.();
  await waitForSettled(driver);
}

// Presses every button of the screen of `step` with a real Return (through `m.x`) while the
// messages the page sends are held, so that the work the press starts goes on; where it does (and
// leaves the step and no dialog open), `during(name)` looks at the page meanwhile and may answer a
// function to call once the work has ended. A dialog the press opened is closed with Escape;
// `back()` returns to the screen after a press that left it (false: the walk ends); `prepare`,
// page script, runs before each look for the next button. Answers the buttons whose work
// `during` saw.
export async function duringEachPress(m, step, back, { prepare = "", during }) {
  const { driver, x } = m;
  const pressed = new Set();
  const worked = [];
  for (;;) {
    const name = await focusNextButton(driver, pressed, prepare);
    if (name === null) return worked;
    const sentBefore = (await sentMessages(driver)).length;
    await holdAnswers(driver);
    await pressReal(driver, x, "Return");
    await waitForSettled(driver, 30000, { exceptHeld: true });
    const held = (await sentMessages(driver)).slice(sentBefore).some((msg) => msg.held && !msg.settled);
    const shown = await driver.executeScript(STATE);
    const working = held && !shown.dialog && shown.step === `step-${step}`;
    const afterWork = working ? await during(name) : null;
    await releaseAnswers(driver);
    await waitFor(driver, WORK_ENDED, { message: `the work of ${name} did not end` });
    await waitForSettled(driver);
    if (working) {
      await afterWork?.();
      worked.push(baseOf(name));
    }
    if ((await driver.executeScript(STATE)).dialog) {
      await pressReal(driver, x, "Escape");
      await waitForNoDialog(driver, `Escape left the dialog of ${name} open`);
      await waitForSettled(driver);
    }
    if ((await driver.executeScript(STATE)).step !== `step-${step}` && (await back()) === false) return worked;
  }
}

// From the finished environment check (or the welcome screen a press led back to), `during` (see
// duringEachPress) while the work of every button goes on: of the environment check, the install
// screen (every card skipped after), the configure screen (a key typed in, so that its buttons
// work) and the verify screen. Answers the buttons whose work `during` saw.
export async function duringEveryScreensPresses(m, during) {
  const { driver } = m;
  const toChecks = async () => {
    if ((await driver.executeScript(STATE)).step === "step-welcome") {
      await driver.executeScript(`document.querySelector('[data-testid="welcome-start"]').click();`);
      await waitForPhase(driver, "done");
      await waitForSettled(driver);
    } else {
      await reopen(driver, "env_check", () => waitForPhase(driver, "done"));
    }
  };
  const worked = await duringEachPress(m, "env_check", toChecks, { prepare: CONTINUE_ANYWAY, during });
  await continuePastChecks(driver);
  await waitForSettled(driver);
  worked.push(...(await duringEachPress(m, "install", () => reopen(driver, "install"), { during })));
  await skipInstallsToConfigure(driver);
  await waitForSettled(driver);
  const withKey = `const key = document.querySelector('[data-testid="api-key-input"]');
    if (key && key.value === '') {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(key, 'sk-during-work');
      key.dispatchEvent(new Event('input', { bubbles: true }));
    }`;
  const toConfigure = () => reopen(driver, "configure", () => waitForTestId(driver, "guide-steps"));
  worked.push(...(await duringEachPress(m, "configure", toConfigure, { prepare: withKey, during })));
  await goOnToVerify(driver);
  await waitForSettled(driver);
  worked.push(...(await duringEachPress(m, "verify", () => reopen(driver, "verify"), { during })));
  return worked;
}
