// Where the keyboard focus goes in the real window with real key presses and clicks (XTest): the
// configure screen's values rows between Edit and Done (into the input, then to the value shown,
// from which Tab reaches Edit again: on Edit, one more press would reopen the editor), its buttons
// that their own press disables, and the shell's undo keys once the field that had the focus is
// taken out of the page.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { sharedByGroup } from "../lib/group.mjs";
import { startMachine } from "../lib/machine.mjs";
import { waitFor } from "../lib/page.mjs";
import { walkToConfigure } from "../lib/walks.mjs";
import { focusedAppWindow } from "../lib/xinput.mjs";

const ROW = "value-base-url";
const byId = (id) => `document.querySelector('[data-testid="${id}"]')`;

// Waits until the element with the test id has the focus.
const waitForFocus = (driver, id) =>
  waitFor(driver, `return document.activeElement === ${byId(id)};`, {
    message: `${id} never got the focus`,
  }).catch(async (error) => {
    const where = await driver.executeScript(
      `const e = document.activeElement; return e ? e.tagName + ' ' + (e.getAttribute('data-testid') ?? '') : null;`,
    );
    error.message += `; it is on ${where}`;
    throw error;
  });

// Waits until the value the row shows has the focus.
const waitForValueShown = (driver, row) =>
  waitFor(driver, `return document.activeElement === ${byId(row)}.querySelector('.value-field__value');`, {
    message: `the value of ${row} never got the focus`,
  });

// The row's input has the focus and the caret at the end of its text; a typed key lands there.
async function typeAtTheEnd(m, key) {
  await waitForFocus(m.driver, `${ROW}-input`);
  const [start, end, text] = await m.driver.executeScript(
    `const field = ${byId(`${ROW}-input`)}; return [field.selectionStart, field.selectionEnd, field.value];`,
  );
  assert.notEqual(text, "");
  assert.deepEqual([start, end], [text.length, text.length]);
  m.x.keys(key);
  await waitFor(m.driver, `return ${byId(`${ROW}-input`)}.value === arguments[0];`, { args: [text + key] });
}

// A real click in the middle of the element with the test id.
async function clickOn(m, id) {
  const point = await m.driver.executeScript(
    `const e = ${byId(id)};
     e.scrollIntoView({ block: 'center' });
     const box = e.getBoundingClientRect();
     return { x: box.left + box.width / 2, y: box.top + box.height / 2 };`,
  );
  await m.x.click(m.driver, point);
}

// Whether the button cannot be pressed: disabled, or busy with the focus kept.
const unpressable = (id) => `(${byId(id)}.disabled || ${byId(id)}.getAttribute('aria-disabled') === 'true')`;

// Presses `key` on the button with the test id, which cannot be pressed while the run it starts
// goes on, and waits until the run is over: the button could not be pressed and can be again.
async function pressForRun(m, id, key) {
  await m.driver.executeScript(
    `const button = ${byId(id)};
     window.__qoRun = { started: false };
     new MutationObserver((changes, observer) => {
       if (!${unpressable(id)}) return;
       window.__qoRun.started = true;
       observer.disconnect();
     }).observe(button, { attributes: true, attributeFilter: ['disabled', 'aria-disabled'] });`,
  );
  m.x.keys(key);
  await waitFor(m.driver, `return window.__qoRun.started && !${unpressable(id)};`, { message: `${id} never ran` });
}

describe("the keyboard focus in the real window", () => {
  const m = sharedByGroup(startMachine, async (started) => {
    await walkToConfigure(started.driver);
    started.x = focusedAppWindow(started.appPid());
  });

  test("Edit takes the focus into the row's input, caret at the end, and Done, Enter or Escape to the value shown, Tab on to Edit", async () => {
    const { driver, x } = m;
    await driver.executeScript(`${byId(`${ROW}-edit`)}.focus();`);
    await waitForFocus(driver, `${ROW}-edit`);

    // Return on Edit, then Tab on to Done past Reset (enabled once the text differs) and Return on it.
    x.keys("Return");
    await typeAtTheEnd(m, "1");
    x.keys("Tab");
    await waitForFocus(driver, `${ROW}-reset`);
    x.keys("Tab");
    await waitForFocus(driver, `${ROW}-done`);
    x.keys("Return");
    await waitForValueShown(driver, ROW);
    x.keys("Tab");
    await waitForFocus(driver, `${ROW}-edit`);

    // Return on Edit, then Return in the input; Space on Edit, then Escape in the input.
    for (const [open, close, key] of [["Return", "Return", "2"], ["space", "Escape", "3"]]) {
      x.keys(open);
      await typeAtTheEnd(m, key);
      x.keys(close);
      await waitForValueShown(driver, ROW);
      x.keys("Tab");
      await waitForFocus(driver, `${ROW}-edit`);
    }

    // A click on Edit and one on Done.
    await clickOn(m, `${ROW}-edit`);
    await typeAtTheEnd(m, "4");
    await clickOn(m, `${ROW}-done`);
    await waitForValueShown(driver, ROW);
    const shown = await driver.executeScript(`return ${byId(ROW)}.textContent;`);
    assert.match(shown, /1234/);
  });

  test("Space or Return on a Reset or Clear that its press disables leaves the focus in the row's input", async () => {
    const { driver, x } = m;
    for (const [row, press] of [["value-base-url", "space"], ["value-provider-name", "Return"]]) {
      await driver.executeScript(`${byId(`${row}-edit`)}.focus();`);
      x.keys("Return");
      await waitForFocus(driver, `${row}-input`);
      x.keys("x");
      await waitFor(driver, `return !${byId(`${row}-reset`)}.disabled;`);
      x.keys("Tab");
      await waitForFocus(driver, `${row}-reset`);
      x.keys(press);
      await waitFor(driver, `return ${byId(`${row}-reset`)}.disabled;`);
      await waitForFocus(driver, `${row}-input`);
      // Escape: a Return right after the Return that pressed Reset would be the second half of one
      // press, which acts on nothing the page moved the focus to.
      x.keys("Escape");
      await waitForValueShown(driver, row);
    }

    await driver.executeScript(`${byId("api-key-input")}.focus();`);
    x.keys("k", "e", "y");
    await waitFor(driver, `return !${byId("api-key-clear")}.disabled;`);
    await driver.executeScript(`${byId("api-key-clear")}.focus();`);
    await waitForFocus(driver, "api-key-clear");
    x.keys("space");
    await waitFor(driver, `return ${byId("api-key-input")}.value === '';`);
    await waitForFocus(driver, "api-key-input");
  });

  test("Test connectivity and Fetch models, pressed with Return or Space, have the focus again once their run is over", async () => {
    const { driver, x } = m;
    await driver.executeScript(`${byId("api-key-input")}.focus();`);
    x.keys("k", "e", "y");
    for (const [button, press] of [["connectivity-test", "Return"], ["model-fetch", "space"]]) {
      await waitFor(driver, `return !${byId(button)}.disabled;`);
      await driver.executeScript(`${byId(button)}.scrollIntoView({ block: 'center' }); ${byId(button)}.focus();`);
      await waitForFocus(driver, button);
      await pressForRun(m, button, press);
      await waitForFocus(driver, button);
    }
  });

  test("once the field with the focus is taken out of the page, Ctrl+Z goes on to the page", async () => {
    const { driver, x } = m;
    await driver.executeScript(
      `window.__qoKeys = [];
       window.addEventListener('keydown', (e) => window.__qoKeys.push((e.ctrlKey ? 'ctrl+' : '') + e.key.toLowerCase()), true);
       const box = document.createElement('div');
       box.id = 'qo-removed-box';
       const field = document.createElement('input');
       field.type = 'text';
       box.append(field);
       document.body.append(box);
       field.focus();`,
    );
    // The view undoes in the field while it has the focus: the shell has the keys.
    x.keys("a", "b");
    const field = `document.querySelector('#qo-removed-box input')`;
    await waitFor(driver, `return ${field}.value === 'ab';`);
    x.keys("ctrl+z");
    await waitFor(driver, `return ${field}.value.length < 2;`, { message: "Ctrl+Z in the field undid nothing" });
    assert.ok(!(await driver.executeScript(`return window.__qoKeys.includes('ctrl+z');`)));

    // The view sends no focusout for a focused field taken out with its parent.
    await driver.executeScript(`document.getElementById('qo-removed-box').remove();`);
    x.keys("ctrl+z");
    await waitFor(driver, `return window.__qoKeys.includes('ctrl+z');`, {
      message: "Ctrl+Z never reached the page: the shell still held it for the removed field",
    });
  });
});
