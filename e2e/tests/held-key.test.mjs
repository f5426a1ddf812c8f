// A key held until it repeats presses once, in the real window with real keys held down past the
// X server's repeat delay: Space, which presses on its release, and Return, which presses on its
// first press. Held in turns on every button of every screen (on a machine whose installers come
// from a loopback mirror and on one whose screens offer every other kind of press), and both on the
// header's buttons and link, a check box, a tab and a radio button, each press reaches what it was
// held on with one click and reaches nothing else; whatever opens outside the window, installs or
// carries out a plan does so at most once.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { sharedByGroup } from "../lib/group.mjs";
import { holdReal } from "../lib/keys.mjs";
import { DESCRIBE, waitForTestId } from "../lib/page.mjs";
import {
  atMostOnce,
  baseOf,
  checksRunForPresses,
  doneSince,
  lookBefore,
  NOTE_REACHED,
  startInstallersToPress,
  startPressesMachine,
  walkPresses,
  walkScreens,
  workEnded,
} from "../lib/presses.mjs";
import { continuePastChecks, skipInstallsToConfigure } from "../lib/walks.mjs";

// The keys held, in turns.
const KEYS = ["space", "Return"];

// The clicks noted since NOTE_REACHED: how many reached what the key was held on (window.__qoPressed),
// and what else they reached, described.
const CLICKS = `${DESCRIBE}
  const clicks = window.__qoReached.filter((reached) => reached.click);
  const held = window.__qoPressed;
  return {
    on: clicks.filter((reached) => held.contains(reached.target)).length,
    elsewhere: clicks.filter((reached) => !held.contains(reached.target)).map((reached) => describe(reached.target)),
  };`;

// Holds `key` on what has the focus, noted in window.__qoPressed, noting from before it what the
// presses reach.
async function hold(m, key) {
  await m.driver.executeScript(NOTE_REACHED);
  await holdReal(m.driver, m.x, key);
}

// Once the work of `key` held on `what` has ended: notes in `faults` where that did not press it
// once, or pressed anything else, or did more than once what opens, installs or carries out a plan
// since `look` (lookBefore).
async function pressedOnce(m, key, what, look, faults) {
  const clicks = await m.driver.executeScript(CLICKS);
  if (clicks.on !== 1) faults.push(`${key} held on ${what} pressed it ${clicks.on} times`);
  if (clicks.elsewhere.length > 0) faults.push(`${key} held on ${what} pressed ${clicks.elsewhere.join(", ")}`);
  const done = await doneSince(m, look);
  if (done.outside.length > 1 || done.opened.length > 1 || !atMostOnce(done.confirmed)) {
    faults.push(`${key} held on ${what} did more than once: ${JSON.stringify(done)}`);
  }
}

// Walks the screens up to `last` holding Space or Return, in turns, on every button; answers the
// names held on, by step, and fails with every fault found.
async function holdOnScreens(m, last) {
  const faults = [];
  const held = await walkScreens(
    m.driver,
    (step, back, options) => {
      const keys = new Map();
      return walkPresses(m, step, back, {
        ...options,
        press: async (name, turn) => {
          keys.set(name, KEYS[turn % KEYS.length]);
          await hold(m, keys.get(name));
        },
        after: (name, look) => pressedOnce(m, keys.get(name), name, look, faults),
      });
    },
    { last },
  );
  assert.deepEqual(faults, []);
  return held;
}

// Whether a button of that test id (or text) was held on in any group.
const heldAny = (held, base) => [...held].some((name) => baseOf(name) === base);

// Gives the focus to what the CSS selector `selector` finds and holds each of `keys` on it in turn.
async function holdOn(m, selector, keys, faults) {
  const { driver } = m;
  for (const key of keys) {
    const found = await driver.executeScript(
      `const x = document.querySelector(arguments[0]); if (!x) return false; x.scrollIntoView({ block: 'center' }); x.focus();
       window.__qoPressed = x; return document.activeElement === x;`,
      selector,
    );
    assert.ok(found, `${selector} is not there to hold ${key} on`);
    const look = await lookBefore(m);
    await hold(m, key);
    await workEnded(driver, `${key} held on ${selector}`);
    await pressedOnce(m, key, selector, look, faults);
  }
}

describe("a key held until it repeats presses once", () => {
  describe("on a machine whose installers come from a mirror", () => {
    const m = sharedByGroup(startInstallersToPress, checksRunForPresses);

    test("on the environment check and the install screen", async () => {
      const held = await holdOnScreens(m, "install");
      for (const name of ["install-download", "run-installer-button", "install-open-page"]) {
        assert.ok(heldAny(held.install, name), `${name} was not held on`);
      }
    });
  });

  describe("on a machine whose screens offer every other kind of press", () => {
    const m = sharedByGroup(startPressesMachine, checksRunForPresses);

    test("on every screen", async () => {
      const held = await holdOnScreens(m, "done");
      assert.ok(heldAny(held.env_check, "fix-open_url"), "no page opener was held on");
      for (const name of ["install-prepare", "install-run", "install-skip"]) {
        assert.ok(heldAny(held.install, name), `${name} was not held on`);
      }
    });
  });

  describe("on the header and the controls that are no buttons of a card", () => {
    const m = sharedByGroup(startPressesMachine, checksRunForPresses);

    test("Help, the language, the maker's site, a check box, a tab and a radio button", async () => {
      const faults = [];
      const both = ["space", "Return"];
      await holdOn(m, '[data-testid="help-button"]', both, faults);
      await holdOn(m, '[data-testid="lang-button"]', both, faults);
      await holdOn(m, 'header [data-opens-outside]', both, faults);
      // Return on a check box presses nothing; Space ticks it once.
      await holdOn(m, '[data-testid="env-check-continue-anyway"]', ["space"], faults);
      await continuePastChecks(m.driver);
      await skipInstallsToConfigure(m.driver);
      await waitForTestId(m.driver, "configure-tab-claude-code");
      await holdOn(m, '[data-testid="configure-tab-claude-code"]', ["space"], faults);
      await holdOn(m, '[data-testid="configure-tab-codex"]', ["Return"], faults);
      await holdOn(m, '[data-testid="main-area"] input[type="radio"]:not(:checked)', ["space"], faults);
      assert.deepEqual(faults, []);
    });
  });
});
