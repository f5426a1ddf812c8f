// Pressing the buttons of a screen one after the other, as the window tests that walk a whole
// screen do: the buttons a user can press now, each named by its group and place, the focus given
// to one of them, whether the work a press started has ended, and what the page shows.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { startInstallerMachine } from "./installers.mjs";
import { pressReal } from "./keys.mjs";
import { startMachine } from "./machine.mjs";
import { holdAnswers, releaseAnswers, sentMessages, waitForSettled } from "./record.mjs";
import { DESCRIBE, waitFor, waitForNoDialog, waitForPhase, waitForTestId } from "./page.mjs";
import { continuePastChecks, finishAnyway, goOnToVerify, runEnvironmentCheck, skipInstallsToConfigure } from "./walks.mjs";
import { focusedAppWindow } from "./xinput.mjs";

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

// Page script for the configure screen: the key is typed in again once the key's Clear has emptied
// it, so that the import and the connectivity test can be pressed, and the config.toml text is
// edited once on each opened screen, which offers the button that restores the generated text (and
// goes away when pressed).
export const FILL_CONFIGURE = `const type = (field, text) => {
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

// Page script that ticks the gateway test of every tool on the verify screen.
export const WITH_GATEWAY_TEST = `for (const box of document.querySelectorAll('[data-testid="verify-gateway-toggle"]')) if (!box.checked) box.click();`;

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

// What opens something outside the window or runs an installer, among the messages the page sent.
const OUTSIDE = new Set(["open_external", "open_system_uri", "open_downloaded_file", "open_cc_switch_import", "save_diagnostic_report"]);
const leavesWindow = (msg) => OUTSIDE.has(msg.cmd) || (msg.cmd === "start_install" && msg.args.plan?.installerPath != null);

// What carries out a plan the user confirmed, among the messages the page sent.
const CONFIRMS = new Set(["start_install", "apply_path_repair", "apply_env_cleanup", "apply_codex_config", "restore_codex_config", "open_cc_switch_import"]);

// What the page shows around the pressed button (noted by FOCUS_BUTTON), as one text to compare:
// the step, the open dialog, and the state of the button's group (its status or phase and the
// buttons it draws; a part of the page, when the button stands in no card or row).
export const GROUP_STATE = `
  const g = window.__qoGroup;
  const step = document.querySelector('[data-testid="step-nav"] [aria-current="step"]');
  const dialog = document.querySelector('[role="dialog"]');
  const there = !!g && g.isConnected;
  const buttons = there ? [...g.querySelectorAll('button')].filter((b) => b.getClientRects().length > 0)
    .map((b) => b.getAttribute('data-testid') ?? b.textContent.trim()) : [];
  return JSON.stringify({
    step: step ? step.getAttribute('data-testid') : null,
    dialog: dialog ? dialog.getAttribute('data-testid') ?? 'dialog' : null,
    group: there ? [g.getAttribute('data-phase'), g.getAttribute('data-status'), buttons] : null,
  });`;

// Where the focus is now: described, whether it is on the pressed button or on one named as it
// (the button drawn anew), and whether it is in a text field.
export const FOCUS_NOW = `${DESCRIBE}
  const e = document.activeElement, p = window.__qoPressed;
  const name = (x) => x && (x.getAttribute('data-testid') ?? x.textContent.trim());
  const inText = !!e && e.matches('textarea, input:not([type="checkbox"]):not([type="radio"]):not([type="button"])');
  return { on: describe(e), onPressed: e === p, asPressed: !!e && e.tagName === 'BUTTON' && name(e) === name(p), inText };`;

// Notes from now on what presses reach once the page has had them (none of it swallowed): each
// click, and each Return or Space, with its target.
export const NOTE_REACHED = `
  window.__qoReached = [];
  if (!window.__qoReaching) {
    window.__qoReaching = true;
    const note = (e) => {
      if (e.type === 'click' || e.key === 'Enter' || e.key === ' ') window.__qoReached.push({ target: e.target, click: e.type === 'click' });
    };
    window.addEventListener('keydown', note);
    window.addEventListener('click', note);
  }`;

// What the presses noted since NOTE_REACHED reached, described: with `clicksOnly`, only what they
// clicked (pressed); with `besides`, the name of a window property holding an element, all but
// that element and what it holds.
export const REACHED = `${DESCRIBE}
  const [clicksOnly, besides] = arguments;
  const but = besides === null ? null : window[besides];
  return window.__qoReached
    .filter((reached) => (!clicksOnly || reached.click) && !(but && but.contains(reached.target)))
    .map((reached) => describe(reached.target));`;

// Waits until the work a press started has ended and the page has settled.
export async function workEnded(driver, what) {
  await waitFor(driver, WORK_ENDED, { message: `the work of ${what} did not end` });
  await waitForSettled(driver);
}

// A look at the page and the machine before a press: what it shows, how many messages the page has
// sent, how many times the opener was called; `since(look)` answers what was done after it.
export async function lookBefore(m) {
  return {
    state: await m.driver.executeScript(GROUP_STATE),
    sent: (await sentMessages(m.driver)).length,
    opened: m.opener.calls().length,
  };
}

// What was done since `look`: the commands sent that leave the window and those that carry out a
// plan (by name), and the opener's calls.
export async function doneSince(m, look) {
  const sent = (await sentMessages(m.driver)).slice(look.sent);
  return {
    outside: sent.filter(leavesWindow).map((msg) => msg.cmd),
    confirmed: sent.filter((msg) => CONFIRMS.has(msg.cmd)).map((msg) => msg.cmd),
    opened: m.opener.calls().slice(look.opened),
  };
}

// Each name in `names` at most once.
export const atMostOnce = (names) => names.every((name, index) => names.indexOf(name) === index);

// Closes a dialog a press opened with a real Escape; answers false when the step changed and
// `back()` found no way back to the screen of `step`.
async function backToScreen(m, step, back, what) {
  const { driver, x } = m;
  if ((await driver.executeScript(STATE)).dialog) {
    await pressReal(driver, x, "Escape");
    await waitForNoDialog(driver, `Escape left the dialog of ${what} open`);
    await waitForSettled(driver);
  }
  return (await driver.executeScript(STATE)).step === `step-${step}` || (await back()) !== false;
}

// Presses every button of the main area of the screen of `step` in turn: `press(name, turn)` does
// it once the button has the focus and stands in view; once the press's work has ended and the page
// has settled, `after(name, look)` is called with the look taken before the press (lookBefore).
// Then a dialog the press opened is closed with Escape, and `back()` returns to the screen from
// another step (false: there is no way back). The buttons whose names begin with `last` are
// pressed after all others; `prepare`, page script, runs before each look for the next button.
// Answers the names pressed.
export async function walkPresses(m, step, back, { prepare = "", last = null, press, after }) {
  const { driver } = m;
  const pressed = new Set();
  for (let turn = 0; ; turn += 1) {
    if (prepare !== "") await driver.executeScript(prepare);
    const names = (await driver.executeScript(PRESSABLE_BUTTONS)).filter((n) => !pressed.has(n));
    const name = names.find((n) => last === null || !baseOf(n).startsWith(last)) ?? names[0];
    if (name === undefined) return pressed;
    pressed.add(name);
    if (!(await driver.executeScript(FOCUS_BUTTON, name))) continue;
    await waitForSettled(driver);
    const look = await lookBefore(m);
    if (process.env.QO_E2E_TRACE) console.log(`press ${turn}: ${name}`);
    await press(name, turn);
    await workEnded(driver, name);
    await after(name, look);
    if (!(await backToScreen(m, step, back, name))) return pressed;
  }
}

// The machine whose installers come from a loopback mirror, as the walks over every press use it:
// the mirror answers at once and well, msiexec.exe is not on PATH (the Node.js installer cannot
// start) and the desktop client's package fails to install.
export async function startInstallersToPress() {
  const m = await startInstallerMachine({ indexFailures: 0, ccCorrupt: false });
  writeFileSync(join(m.bin, "powershell-mode"), "fail");
  return m;
}

// Where a walk over every press begins: the checks have run, and real input goes to the window.
export async function checksRunForPresses(started) {
  await runEnvironmentCheck(started.driver);
  await waitForSettled(started.driver);
  started.x = focusedAppWindow(started.appPid());
}

// Page script that gives every downloaded file's consent, so that each installer can be run.
const CONSENT = `for (const box of document.querySelectorAll('[data-testid="run-installer-consent"], [data-testid="install-open-file-consent"]')) {
    if (!box.checked && !box.disabled) box.click();
  }`;

// Walks the screens in the wizard's order from the environment check (where the checks have run)
// to `last`, each with `walk(step, back, options)` (as walkPresses takes them: the way back to the
// screen, what to prepare before each look, what to press last); answers what each walk answered,
// by step. Start over on the done screen is pressed last, and leaves it for good.
export async function walkScreens(driver, walk, { last = "done" } = {}) {
  const results = {};
  const reopened = (step, ready) => () => reopen(driver, step, ready);
  results.env_check = await walk("env_check", reopened("env_check", () => waitForPhase(driver, "done")), { prepare: CONTINUE_ANYWAY });
  await continuePastChecks(driver);
  await waitForSettled(driver);
  results.install = await walk("install", reopened("install"), { prepare: CONSENT });
  if (last === "install") return results;
  await skipInstallsToConfigure(driver);
  await waitForSettled(driver);
  results.configure = await walk("configure", reopened("configure", () => waitForTestId(driver, "guide-steps")), { prepare: FILL_CONFIGURE });
  await goOnToVerify(driver);
  results.verify = await walk("verify", reopened("verify"), { prepare: WITH_GATEWAY_TEST });
  await finishAnyway(driver);
  await waitForSettled(driver);
  const done = async () => {
    const { step } = await driver.executeScript(STATE);
    if (step === "step-welcome") return false;
    await reopen(driver, "done");
  };
  results.done = await walk("done", done, { last: "done-start-over" });
  return results;
}
