// The line the user reads stays where it is, in the real window: the main area scrolled by the
// wheel (real X events) to some row, that row's line stays at its distance from the main area's
// top when help opens and closes beside it, when the language switches both ways and when the
// window takes the smallest size and the default one again, however the rows above it wrap anew;
// with the focus on a control in view, that control stays where it is. A scroll the user makes
// meanwhile stands, and the place is taken from there. On every screen, in both languages, the line
// read with help open stays where it is as the window goes from 1400 × 900 to 900 × 600 and help
// closes there. The line at the view's top inside the config.toml card's long intro, help open,
// stays through 1400 × 900 → 900 × 600 → 1920 × 1080 → 1400 × 900; the first line in view after
// four notches of the wheel on the environment check stays at 900 × 600; and on the done screen, a
// size where everything fits does not move the heading once the size goes back.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { sharedByGroup } from "../lib/group.mjs";
import { setWindowSize } from "../lib/layout.mjs";
import { startMachine } from "../lib/machine.mjs";
import { setHelp, switchLanguage, waitFor, waitForHelpClosed } from "../lib/page.mjs";
import { waitForSettled } from "../lib/record.mjs";
import { openStep, runEnvironmentCheck, sharedEveryStepMachine } from "../lib/walks.mjs";
import { focusedAppWindow } from "../lib/xinput.mjs";

// A point of the main area left of its content's column, for the wheel.
const WHEEL_POINT = `const main = document.querySelector('[data-testid="main-area"]');
  const m = main.getBoundingClientRect();
  return { x: m.left + 8, y: m.top + main.clientHeight / 2 };`;

// Marks as window.__qoLine the line the user reads: the first element with text of its own whose
// top is inside the main area's view; answers its distance from the main area's top edge.
const PICK_LINE = `const main = document.querySelector('[data-testid="main-area"]');
  const top = main.getBoundingClientRect().top + main.clientTop;
  const texts = [...main.querySelectorAll('*')].filter((e) => e.getClientRects().length > 0 &&
    [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '') && e.getBoundingClientRect().top >= top);
  const line = texts.reduce((best, e) => (!best || e.getBoundingClientRect().top < best.getBoundingClientRect().top ? e : best), null);
  window.__qoLine = line;
  return line ? line.getBoundingClientRect().top - top : null;`;

// Marks the focused element as window.__qoLine.
const PICK_FOCUSED = `window.__qoLine = document.activeElement;`;

// The distance of the element `window.__qoLine` from the main area's top edge, and the main area's
// scroll position.
const PLACE = `const main = document.querySelector('[data-testid="main-area"]');
  const e = window.__qoLine;
  return { at: e.getBoundingClientRect().top - (main.getBoundingClientRect().top + main.clientTop), top: main.scrollTop,
    text: e.textContent.trim().slice(0, 40) };`;

// Marks as window.__qoChar the character that begins the first line inside the main area's view in
// the element `arguments[0]` (a CSS selector): the first drawn one whose line begins below its top.
// Answers its distance from the main area's top edge.
const PICK_CHARACTER = `const main = document.querySelector('[data-testid="main-area"]');
  const top = main.getBoundingClientRect().top + main.clientTop;
  const walker = document.createTreeWalker(document.querySelector(arguments[0]), NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    for (let index = 0; index < node.length; index += 1) {
      if (/\\s/.test(node.data[index])) continue;
      range.setStart(node, index);
      range.setEnd(node, index + 1);
      const r = range.getBoundingClientRect();
      if (r.height > 0 && r.top >= top - 0.5) {
        window.__qoChar = { node, index };
        return r.top - top;
      }
    }
  }
  return null;`;

// The distance of the character marked by PICK_CHARACTER from the main area's top edge, the main
// area's scroll position and the text from that character on.
const CHARACTER_PLACE = `const main = document.querySelector('[data-testid="main-area"]');
  const { node, index } = window.__qoChar;
  const range = document.createRange();
  range.setStart(node, index);
  range.setEnd(node, index + 1);
  return { at: range.getBoundingClientRect().top - (main.getBoundingClientRect().top + main.clientTop), top: main.scrollTop,
    text: node.data.slice(index, index + 40) };`;

// Turns the wheel over the main area by `notches` and waits until the page has settled.
async function wheel(m, notches) {
  const { driver, x } = m;
  await driver.executeScript(`window.__qoWheelTop = document.querySelector('[data-testid="main-area"]').scrollTop;`);
  await x.wheel(driver, await driver.executeScript(WHEEL_POINT), notches);
  await waitFor(driver, `return document.querySelector('[data-testid="main-area"]').scrollTop !== window.__qoWheelTop;`, {
    message: "the wheel did not scroll the main area",
  });
  await waitForSettled(driver);
}

// Each change `changes` ([name, act]) in turn; after each, the line marked (window.__qoLine) is
// where it was. Answers the moves as "name: from → to".
async function across(driver, changes, place = PLACE) {
  const moves = [];
  for (const [name, act] of changes) {
    const before = await driver.executeScript(place);
    await act();
    await waitForSettled(driver);
    const after = await driver.executeScript(place);
    console.log(`${name}: "${before.text}" ${before.at.toFixed(1)} → ${after.at.toFixed(1)} px (scroll ${before.top} → ${after.top})`);
    if (Math.abs(after.at - before.at) > 1) moves.push(`${name}: "${after.text}" from ${before.at.toFixed(1)} to ${after.at.toFixed(1)} px below the main area's top`);
  }
  return moves;
}

describe("the line the user reads stays where it is", () => {
  // Codex is missing: the checks fail, and their screen is longer than the main area.
  const m = sharedByGroup(
    () => startMachine({ tools: { codex: { where: "nowhere" } } }),
    async (started) => {
      await runEnvironmentCheck(started.driver);
      await setWindowSize(started.driver, 1080, 720);
      await waitForSettled(started.driver);
      started.x = focusedAppWindow(started.appPid());
    },
  );

  const helpOpen = () => setHelp(m.driver, true);
  const helpClosed = async () => {
    await setHelp(m.driver, false);
    await waitForHelpClosed(m.driver);
  };

  test("a line scrolled to by the wheel, across help, the language and the window's size", async () => {
    const { driver } = m;
    await switchLanguage(driver, "zh-CN");
    await waitForSettled(driver);
    await wheel(m, 4);
    assert.notEqual(await driver.executeScript(PICK_LINE), null, "no line in the main area's view");
    const moves = await across(
      driver,
      [
        ["help opened", helpOpen],
        ["help closed", helpClosed],
        ["zh-CN → en", () => switchLanguage(driver, "en")],
        ["help opened", helpOpen],
        ["en → zh-CN", () => switchLanguage(driver, "zh-CN")],
        ["resized to 900 × 600", () => setWindowSize(driver, 900, 600)],
        ["help closed", helpClosed],
        ["resized to 1080 × 720", () => setWindowSize(driver, 1080, 720)],
        ["zh-CN → en", () => switchLanguage(driver, "en")],
      ],
    );
    assert.deepEqual(moves, []);
  });

  test("a scroll the user makes with help open stands, and the line read from there stays as help closes", async () => {
    const { driver } = m;
    await helpOpen();
    await waitForSettled(driver);
    await wheel(m, 3);
    const top = await driver.executeScript(`return document.querySelector('[data-testid="main-area"]').scrollTop;`);
    assert.notEqual(await driver.executeScript(PICK_LINE), null, "no line in the main area's view");
    await waitForSettled(driver);
    assert.equal(await driver.executeScript(`return document.querySelector('[data-testid="main-area"]').scrollTop;`), top, "the wheel's scroll was undone");
    assert.deepEqual(await across(driver, [["help closed", helpClosed]]), []);
  });

  test("the focused control in view stays where it is across help, the language and the window's size", async () => {
    const { driver } = m;
    // A control in the middle of the view has the focus; help and the language are switched by the
    // page's own clicks, which leave the focus where it is.
    const found = await driver.executeScript(`const main = document.querySelector('[data-testid="main-area"]');
      const m = main.getBoundingClientRect();
      const controls = [...main.querySelectorAll('button:not([disabled])')].filter((b) => {
        const r = b.getBoundingClientRect();
        return r.top > m.top + main.clientHeight * 0.4 && r.bottom < m.top + main.clientHeight * 0.8;
      });
      controls[0]?.focus({ preventScroll: true });
      return !!controls[0] && document.activeElement === controls[0];`);
    assert.ok(found, "no control in the middle of the view");
    await driver.executeScript(PICK_FOCUSED);
    await waitForSettled(driver);
    const press = (id) => () => driver.executeScript(`document.querySelector('[data-testid="${id}"]').click();`);
    const moves = await across(driver, [
      ["help opened", press("help-button")],
      ["en → zh-CN", press("lang-button")],
      ["resized to 900 × 600", () => setWindowSize(driver, 900, 600)],
      ["help closed", press("help-button")],
      ["resized to 1080 × 720", () => setWindowSize(driver, 1080, 720)],
      ["zh-CN → en", press("lang-button")],
    ]);
    assert.ok(await driver.executeScript("return document.activeElement === window.__qoLine;"), "the control lost the focus");
    assert.deepEqual(moves, []);
  });
});

describe("the line read with help open stays where it is across a new size, on every screen", () => {
  const m = sharedEveryStepMachine();

  test("from 1400 × 900 to 900 × 600 and help closed there, in English and Chinese", async () => {
    const { driver } = m;
    const moves = [];
    for (const lang of ["en", "zh-CN"]) {
      await switchLanguage(driver, lang);
      for (const step of ["env_check", "install", "configure", "verify", "done"]) {
        await setWindowSize(driver, 1400, 900);
        await openStep(driver, step);
        await setHelp(driver, true);
        await waitForSettled(driver);
        // Scrolled by the wheel where the screen runs past the main area.
        if (await driver.executeScript(`const main = document.querySelector('[data-testid="main-area"]'); return main.scrollHeight > main.clientHeight + 100;`)) {
          await wheel(m, 3);
        }
        assert.notEqual(await driver.executeScript(PICK_LINE), null, `no line in the main area's view on ${step}`);
        const found = await across(driver, [
          ["resized to 900 × 600", () => setWindowSize(driver, 900, 600)],
          [
            "help closed",
            async () => {
              await setHelp(driver, false);
              await waitForHelpClosed(driver);
            },
          ],
        ]);
        moves.push(...found.map((move) => `${lang}, ${step}, ${move}`));
      }
    }
    await switchLanguage(driver, "en");
    await setWindowSize(driver, 1080, 720);
    assert.deepEqual(moves, []);
  });

  // The window's sizes in a chain, each with its name, for `across`.
  const sizes = (chain) => chain.map(([width, height]) => [`resized to ${width} × ${height}`, () => setWindowSize(driver(), width, height)]);
  const driver = () => m.driver;

  test("a line inside the config.toml card's long intro, help open, across 1400 × 900 → 900 × 600 → 1920 × 1080 → 1400 × 900", async () => {
    await switchLanguage(driver(), "en");
    await setWindowSize(driver(), 1400, 900);
    await openStep(driver(), "configure");
    await setHelp(driver(), true);
    await waitForSettled(driver());
    // A notch of the wheel hands the view to the user; then the view's top is put one and a half
    // lines into the intro.
    await wheel(m, 1);
    const lines = await driver().executeScript(`const main = document.querySelector('[data-testid="main-area"]');
      const intro = document.querySelector('[data-testid="codex-config"] .card__description');
      const line = parseFloat(getComputedStyle(intro).lineHeight);
      main.scrollTop += intro.getBoundingClientRect().top - (main.getBoundingClientRect().top + main.clientTop) + 1.5 * line;
      return intro.getBoundingClientRect().height / line;`);
    assert.ok(lines >= 3, `the intro is ${lines} lines long`);
    await waitForSettled(driver());
    assert.notEqual(await driver().executeScript(PICK_CHARACTER, '[data-testid="codex-config"] .card__description'), null);
    const moves = await across(driver(), sizes([[900, 600], [1920, 1080], [1400, 900]]), CHARACTER_PLACE);
    await setHelp(driver(), false);
    await setWindowSize(driver(), 1080, 720);
    assert.deepEqual(moves, []);
  });

  test("the first line in view after four notches of the wheel on the environment check, help open, at 900 × 600", async () => {
    await setWindowSize(driver(), 1400, 900);
    await openStep(driver(), "env_check");
    await setHelp(driver(), true);
    await waitForSettled(driver());
    await wheel(m, 4);
    assert.notEqual(await driver().executeScript(PICK_CHARACTER, '[data-testid="main-area"]'), null, "no line in the main area's view");
    const moves = await across(driver(), sizes([[900, 600], [1400, 900]]), CHARACTER_PLACE);
    await setHelp(driver(), false);
    await setWindowSize(driver(), 1080, 720);
    assert.deepEqual(moves, []);
  });

  test("done: after a size where everything fits, the heading is back where it was", async () => {
    const moves = [];
    for (const help of [true, false]) {
      for (const step of ["done"]) {
        await setWindowSize(driver(), 900, 600);
        await openStep(driver(), step);
        await setHelp(driver(), help);
        await waitForSettled(driver());
        // Scrolled by the wheel where the screen runs past the main area at this size.
        if (await driver().executeScript(`const main = document.querySelector('[data-testid="main-area"]'); return main.scrollHeight > main.clientHeight + 40;`)) {
          await wheel(m, 1);
        }
        await driver().executeScript(`window.__qoLine = document.querySelector('[data-testid="${step}-step"] h2');`);
        const before = await driver().executeScript(PLACE);
        for (const [width, height] of [[1920, 1080], [1400, 900]]) {
          await setWindowSize(driver(), width, height);
          await waitForSettled(driver());
          await setWindowSize(driver(), 900, 600);
          await waitForSettled(driver());
          const after = await driver().executeScript(PLACE);
          console.log(`${step}, help ${help ? "open" : "closed"}, back from ${width} × ${height}: ${before.at.toFixed(1)} → ${after.at.toFixed(1)} px`);
          if (Math.abs(after.at - before.at) > 1) {
            moves.push(`${step}, help ${help ? "open" : "closed"}, back from ${width} × ${height}: from ${before.at.toFixed(1)} to ${after.at.toFixed(1)} px`);
          }
        }
      }
    }
    await setHelp(driver(), false);
    await setWindowSize(driver(), 1080, 720);
    assert.deepEqual(moves, []);
  });
});
