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

// Presses `keys` (as xdotool names them, "Return", "shift+Tab") as real key presses through `x`
// (xinput's focusedAppWindow) and waits until the page has had them: a key let go after them.
export async function pressReal(driver, x, keys) {
  const before = await driver.executeScript(`
    if (!window.__qoKeyUps) {
      window.__qoKeyUps = { count: 0 };
      document.addEventListener('keyup', () => { window.__qoKeyUps.count += 1; }, true);
    }
    return window.__qoKeyUps.count;`);
  x.keys(keys);
  await waitFor(driver, `return window.__qoKeyUps.count > arguments[0];`, {
    args: [before],
    message: `the page never had the key ${keys}`,
  });
}
