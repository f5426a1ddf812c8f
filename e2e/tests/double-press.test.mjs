// Two presses in a row on every button of every screen, in the real window with real input: two
// Returns 40 ms apart, two Spaces 40 ms apart, or a double click, in turns. One press acts once:
// whatever opens something outside the window or runs an installer is called once, and only by the
// button pressed, no plan is carried out but by the button that carries it out, once, and neither
// half of the press reaches anything but the button pressed (not the Undo skip, the Cancel of the
// dialog the first half opened, nor the next card sliding under the pointer). The same two
// machines as the one-more-Return walk: installers from a loopback mirror, and every other kind of
// press.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { sharedByGroup } from "../lib/group.mjs";
import { pressRealEvery } from "../lib/keys.mjs";
import { waitFor } from "../lib/page.mjs";
import {
  atMostOnce,
  baseOf,
  checksRunForPresses,
  doneSince,
  NOTE_REACHED,
  REACHED,
  startInstallersToPress,
  startPressesMachine,
  walkPresses,
  walkScreens,
} from "../lib/presses.mjs";

// The ways to press twice, in turns.
const WAYS = ["Return twice", "Space twice", "a double click"];

// The pressed button (noted by FOCUS_BUTTON): its centre in the viewport, and whether it opens
// something outside the window or runs an installer.
const PRESSED = `const b = window.__qoPressed, r = b.getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2, outside: b.hasAttribute('data-opens-outside') };`;

// The number of times the pointer's button was let go in the page so far, counted as it reaches
// the window (also over a disabled button, which gets no mouse events).
const POINTER_UPS = `
  if (!window.__qoPointerUps) {
    window.__qoPointerUps = { count: 0 };
    window.addEventListener('pointerup', () => { window.__qoPointerUps.count += 1; }, true);
  }
  return window.__qoPointerUps.count;`;

// Presses the focused button the way of this turn and waits until the page has had both halves.
async function pressTwice(m, way) {
  const { driver, x } = m;
  if (way === "a double click") {
    const before = await driver.executeScript(POINTER_UPS);
    await x.click(driver, await driver.executeScript(PRESSED), 2);
    await waitFor(driver, `return window.__qoPointerUps.count >= arguments[0] + 2;`, { args: [before], message: "the page never had the double click" });
  } else {
    const key = way === "Return twice" ? "Return" : "space";
    await pressRealEvery(driver, x, 40, [key, key]);
  }
}

// Presses every button of the screen of `step` twice in a row; notes in `faults` where that did
// not act once.
async function pressEachTwice(m, step, back, faults, options = {}) {
  const { driver } = m;
  const outside = new Map();
  return walkPresses(m, step, back, {
    ...options,
    press: async (name, turn) => {
      const way = WAYS[turn % WAYS.length];
      outside.set(name, [way, (await driver.executeScript(PRESSED)).outside]);
      await driver.executeScript(NOTE_REACHED);
      await pressTwice(m, way);
    },
    after: async (name, look) => {
      const [way, opensOutside] = outside.get(name);
      const what = `${way} on ${name}`;
      const done = await doneSince(m, look);
      const allowed = opensOutside ? 1 : 0;
      if (done.outside.length > allowed || !atMostOnce(done.outside)) faults.push(`${what} left the window by ${done.outside.join(", ")}`);
      if (done.opened.length > allowed) faults.push(`${what} opened ${done.opened.length} times: ${JSON.stringify(done.opened)}`);
      const runs = opensOutside ? done.confirmed.filter((cmd) => cmd !== "start_install") : done.confirmed;
      if (runs.length > 0 || !atMostOnce(done.confirmed)) faults.push(`${what} carried out ${done.confirmed.join(", ")}`);
      const elsewhere = await driver.executeScript(REACHED, false, "__qoPressed");
      if (elsewhere.length > 0) faults.push(`${what} reached ${elsewhere.join(", ")}`);
    },
  });
}

// Whether a button of that test id (or text) was pressed in any group.
const pressedAny = (pressed, base) => [...pressed].some((name) => baseOf(name) === base);

// Walks the screens up to `last` pressing every button twice in a row; answers the names pressed
// on each screen, and fails with every fault found.
async function twiceOnScreens(m, last) {
  const faults = [];
  const pressed = await walkScreens(m.driver, (step, back, options) => pressEachTwice(m, step, back, faults, options), { last });
  assert.deepEqual(faults, []);
  return pressed;
}

describe("two presses in a row act once", () => {
  describe("on a machine whose installers come from a mirror", () => {
    const m = sharedByGroup(startInstallersToPress, checksRunForPresses);

    test("on the environment check and the install screen", async () => {
      const pressed = await twiceOnScreens(m, "install");
      for (const name of ["install-download", "run-installer-button", "install-open-page", "install-open-ms_store_codex_app", "install-open-file"]) {
        assert.ok(pressedAny(pressed.install, name), `${name} was not pressed`);
      }
    });
  });

  describe("on a machine whose screens offer every other kind of press", () => {
    const m = sharedByGroup(startPressesMachine, checksRunForPresses);

    test("on every screen", async () => {
      const pressed = await twiceOnScreens(m, "done");
      assert.ok(pressedAny(pressed.env_check, "fix-open_url"), "no page opener was pressed on the environment check");
      for (const name of ["install-skip", "install-prepare", "install-run", "install-retry"]) {
        assert.ok(pressedAny(pressed.install, name), `${name} was not pressed`);
      }
    });
  });
});
