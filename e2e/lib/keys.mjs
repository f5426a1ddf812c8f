// Keys pressed as the user presses them: real key presses sent to the element with the focus.
import assert from "node:assert/strict";
import { Key } from "../../harness/session.mjs";
import { focusedElement, waitFor } from "./page.mjs";

// Presses a key (or types a text) on the element with the focus.
export async function pressKey(driver, key) {
  await driver.switchTo().activeElement().sendKeys(key);
}

// Presses Tab until the page script `reached` answers true, at most `limit` times; answers whether
// it did. With `what`, a miss fails the test, naming what Tab did not reach and where the focus is.
export async function tabUntil(driver, reached, { limit = 120, what } = {}) {
  for (let presses = 0; presses < limit; presses += 1) {
    if (await driver.executeScript(reached)) return true;
    await pressKey(driver, Key.TAB);
  }
  if (await driver.executeScript(reached)) return true;
  if (what !== undefined) assert.fail(`${limit} presses of Tab did not reach ${what}; the focus is on ${await focusedElement(driver)}`);
  return false;
}

// The number of keys let go in the page so far, counted as they reach the window (ahead of the
// page's own listeners, which may swallow a key).
const KEY_UPS = `
    if (!window.__qoKeyUps) {
      window.__qoKeyUps = { count: 0 };
      window.addEventListener('keyup', () => { window.__qoKeyUps.count += 1; }, true);
    }
    return window.__qoKeyUps.count;`;

// Waits until the page has had `count` more keys let go than `before`.
const waitForKeyUps = (driver, before, count, keys) =>
  waitFor(driver, `return window.__qoKeyUps.count >= arguments[0] + arguments[1];`, {
    args: [before, count],
    message: `the page never had the keys ${keys}`,
  });

// Presses `keys` (as xdotool names them, "Return", "shift+Tab") as real key presses through `x`
// (xinput's focusedAppWindow) and waits until the page has had them: a key let go after them.
export async function pressReal(driver, x, keys) {
  const before = await driver.executeScript(KEY_UPS);
  x.keys(keys);
  await waitForKeyUps(driver, before, 1, keys);
}

// Presses each key of `names` (as xdotool names them) `delayMs` after the one before, as real key
// presses through `x`, and waits until the page has had every one of them.
export async function pressRealEvery(driver, x, delayMs, names) {
  const before = await driver.executeScript(KEY_UPS);
  x.keysEvery(delayMs, names);
  await waitForKeyUps(driver, before, names.length, names.join(" "));
}

// The number of repeats of a held key the page has had so far, counted as they reach the window.
const KEY_REPEATS = `
    if (!window.__qoKeyRepeats) {
      window.__qoKeyRepeats = { count: 0 };
      window.addEventListener('keydown', (e) => { if (e.repeat) window.__qoKeyRepeats.count += 1; }, true);
    }
    return window.__qoKeyRepeats.count;`;

// Holds `key` (as xdotool names it) down as a real key press through `x` until the page has had
// `repeats` of its repeats, then lets it go and waits until the page has had its release.
export async function holdReal(driver, x, key, repeats = 3) {
  const before = await driver.executeScript(KEY_REPEATS);
  const upsBefore = await driver.executeScript(KEY_UPS);
  x.keyDown(key);
  try {
    await waitFor(driver, `return window.__qoKeyRepeats.count >= arguments[0] + arguments[1];`, {
      args: [before, repeats],
      message: `the page never had ${repeats} repeats of ${key} held`,
    });
  } finally {
    x.keyUp(key);
  }
  await waitForKeyUps(driver, upsBefore, 1, key);
}
