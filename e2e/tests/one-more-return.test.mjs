// One more Return, then one more Space, after the work of a press has ended, in the real window with
// real keys: wherever the page handed the focus on from the pressed button, the next key press
// presses nothing, so it reverses nothing the press did, confirms no plan, opens nothing and runs
// no installer. The page never gives the focus by itself to a control whose next press would: Undo
// skip after Skip, Confirm and run after Prepare (an npm install is an install), Edit after Done,
// an installer's button or an opener; it gives it to what tells the new state. Every button of every screen is pressed with Return: on a machine whose installers come
// from a loopback mirror (Node.js, CC Switch and the Codex desktop client downloaded, their
// installers run by fake programs) and on one whose screens offer every other kind of press (npm
// installs to prepare, confirm and retry on another mirror, the configure, verify and done screens).
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { sharedByGroup } from "../lib/group.mjs";
import { pressReal } from "../lib/keys.mjs";
import {
  baseOf,
  checksRunForPresses,
  doneSince,
  FOCUS_NOW,
  GROUP_STATE,
  lookBefore,
  NOTE_REACHED,
  REACHED,
  startInstallersToPress,
  startPressesMachine,
  STATE,
  walkPresses,
  walkScreens,
  workEnded,
} from "../lib/presses.mjs";

// Presses `key` (as xdotool names it) once more where the focus is and waits for its work; notes in
// `faults` what it pressed, and whether that left the window or carried out a plan.
async function oneMoreKey(m, key, pressedName, where, faults) {
  const { driver, x } = m;
  const look = await lookBefore(m);
  await driver.executeScript(NOTE_REACHED);
  await pressReal(driver, x, key);
  await workEnded(driver, `${key} on ${where}`);
  const done = await doneSince(m, look);
  const what = `after ${pressedName} the focus was on ${where}: one more ${key}`;
  const pressed = await driver.executeScript(REACHED, true, null);
  if (pressed.length > 0) faults.push(`${what} pressed ${pressed.join(", ")}: ${look.state} → ${await driver.executeScript(GROUP_STATE)}`);
  if (done.outside.length > 0 || done.opened.length > 0) faults.push(`${what} left the window: ${[...done.outside, ...done.opened].join(", ")}`);
  if (done.confirmed.length > 0) faults.push(`${what} carried out ${done.confirmed.join(", ")}`);
}

// Presses every button of the screen of `step` with a real Return; where its work ended with the
// focus handed on from the pressed button (not to the button drawn anew), on the same screen with
// no dialog open, presses Return once more and then Space once more. A text field the press opened
// for typing is left out: it takes the keys as text, and Return there commits what it holds.
// Answers what the keys were pressed on; what they did wrong goes to `faults`.
async function oneMoreAfterEach(m, step, back, faults, options = {}) {
  const { driver } = m;
  const again = [];
  await walkPresses(m, step, back, {
    ...options,
    press: () => pressReal(driver, m.x, "Return"),
    after: async (name) => {
      const shown = await driver.executeScript(STATE);
      const where = await driver.executeScript(FOCUS_NOW);
      if (shown.dialog || shown.step !== `step-${step}` || where.onPressed || where.asPressed || where.inText) return;
      await oneMoreKey(m, "Return", name, where.on, faults);
      await oneMoreKey(m, "space", name, where.on, faults);
      again.push(`${baseOf(name)} → ${where.on}`);
    },
  });
  return again;
}

// Answers the names of `again` (as oneMoreAfterEach notes them) that followed a press of `base`.
const followed = (again, base) => again.some((entry) => entry.startsWith(`${base} →`));

// Walks the screens up to `last` with one more Return and Space after each press; answers what
// the keys were pressed on, and fails with every fault found.
async function oneMoreOnScreens(m, last) {
  const faults = [];
  const again = Object.values(await walkScreens(m.driver, (step, back, options) => oneMoreAfterEach(m, step, back, faults, options), { last })).flat();
  console.log(`one more Return after: ${again.join("; ")}`);
  assert.deepEqual(faults, []);
  return again;
}

describe("one more Return or Space after a press's work has ended", () => {
  describe("on a machine whose installers come from a mirror", () => {
    const m = sharedByGroup(startInstallersToPress, checksRunForPresses);

    test("on the environment check and the install screen it presses nothing", async () => {
      const again = await oneMoreOnScreens(m, "install");
      for (const name of ["install-download", "run-installer-button"]) {
        assert.ok(followed(again, name), `no second Return followed ${name}`);
      }
    });
  });

  describe("on a machine whose screens offer every other kind of press", () => {
    const m = sharedByGroup(startPressesMachine, checksRunForPresses);

    test("on every screen it presses nothing", async () => {
      const again = await oneMoreOnScreens(m, "done");
      // Skip, Prepare (which brings Confirm and run) and the retry on another mirror.
      for (const name of ["install-skip", "install-prepare", "install-retry"]) {
        assert.ok(followed(again, name), `no second Return followed ${name}`);
      }
    });
  });
});
