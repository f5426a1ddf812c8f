// The focus ring is never cut, in the real window with real Tab presses: every control the
// keyboard reaches on every screen (the help panel open beside it, and the config.toml apply
// dialog), at the smallest window and the default one, in both languages at the smallest, is
// brought into view with its whole ring: no box that clips what it holds (a scroll box, the
// dialog, the window) and no layer kept on top (a sticky bar) cuts a side of the ring, wherever the
// box can show the ring whole. So does every stop of the help panel on every topic's page (the
// page's box at the window's edge, a table's box, which the pane shows whole), and the config.toml
// area once a key works it (Control+Home, Return, Control+Z) with its edge under the main area's.
// No ring runs over text beside its control (the lines above and below an inline link).
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pressReal } from "../lib/keys.mjs";
import { setWindowSize } from "../lib/layout.mjs";
import { DESCRIBE, setHelp, switchLanguage, waitFor, waitForNoDialog, waitForTestId } from "../lib/page.mjs";
import { waitForSettled } from "../lib/record.mjs";
import { openStep, sharedEveryStepMachine } from "../lib/walks.mjs";

// Gives the focus to the first control Tab reaches inside the CSS selector `arguments[0]` (the
// whole page when null) and notes the last as window.__qoLast.
const FIRST_AND_LAST = `
  const tabbable = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';
  const within = arguments[0] ? document.querySelector(arguments[0]) : document;
  const stops = [...within.querySelectorAll(tabbable)].filter((x) => x.tabIndex >= 0 && x.getClientRects().length > 0 && !x.closest('[hidden], [inert]') &&
    !(x.type === 'radio' && x.name && !x.checked && document.querySelector('input[type="radio"][name="' + x.name + '"]:checked')));
  window.__qoLast = stops.at(-1);
  stops[0].focus();`;

// How the focused control's ring is cut: by a box around it that clips what it holds, or by the
// window (wherever what shows of the page there can hold the whole ring), and by a sticky or fixed
// layer drawn over a side.
const RING_CUTS = `${DESCRIBE}
  const e = document.activeElement;
  const on = describe(e) + ' (' + document.documentElement.lang + ', ' + innerWidth + 'x' + innerHeight + ')';
  const s = getComputedStyle(e);
  const width = parseFloat(s.outlineWidth) || 0;
  if (s.outlineStyle === 'none' || width === 0) return { on, cuts: ['it draws no ring'] };
  // A ring drawn inside the element's edge reaches nothing beyond it.
  const reach = Math.max(0, width + (parseFloat(s.outlineOffset) || 0));
  const r = e.getBoundingClientRect();
  const ring = { top: r.top - reach, bottom: r.bottom + reach, left: r.left - reach, right: r.right + reach };
  // What shows of the page there: the window, narrowed by every box around the control that clips.
  const shown = { top: 0, left: 0, bottom: innerHeight, right: innerWidth };
  const by = { top: 'the window', left: 'the window', bottom: 'the window', right: 'the window' };
  for (let p = e.parentElement; p && p !== document.documentElement; p = p.parentElement) {
    const ps = getComputedStyle(p);
    if (ps.overflowX === 'visible' && ps.overflowY === 'visible') continue;
    const pr = p.getBoundingClientRect();
    const top = pr.top + p.clientTop, left = pr.left + p.clientLeft;
    const name = p.tagName.toLowerCase() + '.' + String(p.className).split(' ')[0];
    for (const [side, edge, inner] of [['top', top, (a, b) => a > b], ['left', left, (a, b) => a > b],
      ['bottom', top + p.clientHeight, (a, b) => a < b], ['right', left + p.clientWidth, (a, b) => a < b]]) {
      if (inner(edge, shown[side])) { shown[side] = edge; by[side] = name; }
    }
  }
  const cuts = [];
  // A control larger than what shows it cannot show its ring whole; in the help panel none is.
  if (ring.bottom - ring.top <= shown.bottom - shown.top + 0.5 && ring.right - ring.left <= shown.right - shown.left + 0.5) {
    for (const [side, over] of [['top', shown.top - ring.top], ['left', shown.left - ring.left], ['bottom', ring.bottom - shown.bottom], ['right', ring.right - shown.right]]) {
      if (over > 0.5) cuts.push(by[side] + ' cuts its ' + side + ' side by ' + over.toFixed(1) + ' px');
    }
  } else if (e.closest('[data-testid="help-panel"]')) {
    cuts.push('its ring is larger than what shows it, ' + Math.round(shown.right - shown.left) + ' × ' + Math.round(shown.bottom - shown.top) + ' px');
  }
  const middle = { top: [(r.left + r.right) / 2, r.top - reach / 2], bottom: [(r.left + r.right) / 2, r.bottom + reach / 2],
    left: [r.left - reach / 2, (r.top + r.bottom) / 2], right: [r.right + reach / 2, (r.top + r.bottom) / 2] };
  for (const [side, [x, y]] of Object.entries(middle)) {
    for (let hit = document.elementFromPoint(x, y); hit; hit = hit.parentElement) {
      if (hit === e || hit.contains(e)) break;
      const position = getComputedStyle(hit).position;
      if (position === 'sticky' || position === 'fixed') {
        cuts.push(describe(hit).slice(0, 40) + ' covers its ' + side + ' side');
        break;
      }
    }
  }
  // Text drawn where the ring is (a line above or below an inline link), its own aside: where a
  // line of text and the ring overlap, the text is what the window shows there.
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let text = walker.nextNode(); text; text = walker.nextNode()) {
    if (e.contains(text) || !text.textContent.trim() || getComputedStyle(text.parentElement).visibility !== 'visible') continue;
    const range = document.createRange();
    range.selectNodeContents(text);
    const over = [...range.getClientRects()].some((t) => {
      const top = Math.max(t.top, ring.top), bottom = Math.min(t.bottom, ring.bottom);
      const left = Math.max(t.left, ring.left), right = Math.min(t.right, ring.right);
      if (bottom - top < 0.5 || right - left < 0.5) return false;
      const hit = document.elementFromPoint((left + right) / 2, (top + bottom) / 2);
      return hit !== null && (hit === text.parentElement || text.parentElement.contains(hit));
    });
    if (over) cuts.push('it runs over the text "' + text.textContent.trim().slice(0, 30) + '"');
  }
  return { on, cuts };`;

// Presses Tab from the first control inside `within` (a CSS selector; the whole page when null)
// to its last, noting how the ring of each is cut; answers the cuts.
async function ringsAlong(m, within = null) {
  const { driver, x } = m;
  await driver.executeScript(FIRST_AND_LAST, within);
  const cuts = [];
  // Presses the key and answers once the focus has moved; the first control is reached by the
  // keyboard as well, from the second with Shift+Tab.
  const press = async (key) => {
    await driver.executeScript("window.__qoFrom = document.activeElement;");
    await pressReal(driver, x, key);
    await waitFor(driver, "return document.activeElement !== window.__qoFrom;", { message: `${key} did not move the focus` });
    await waitForSettled(driver);
  };
  await press("Tab");
  await press("shift+Tab");
  const reached = [];
  // Tab may leave the part of the page walked before the last control there: one that stopped
  // scrolling (and being a stop) meanwhile.
  const left = `return arguments[0] !== null && !document.querySelector(arguments[0]).contains(document.activeElement);`;
  for (let presses = 0; presses < 400; presses += 1) {
    const ring = await driver.executeScript(RING_CUTS);
    reached.push(ring.on);
    cuts.push(...ring.cuts.map((cut) => `${ring.on}: ${cut}`));
    if (await driver.executeScript("return document.activeElement === window.__qoLast;")) return cuts;
    await press("Tab");
    if (await driver.executeScript(left, within)) return cuts;
  }
  const last = await driver.executeScript(`${DESCRIBE} return describe(window.__qoLast);`);
  assert.fail(`400 presses of Tab did not reach the last control, ${last}; they reached ${[...new Set(reached)].join(", ")}`);
}

// Every screen with help open beside it, and the config.toml apply dialog.
async function everyScreen(m) {
  const { driver, x } = m;
  const cuts = [];
  for (const step of ["env_check", "install", "configure", "verify", "done"]) {
    await openStep(driver, step);
    await setHelp(driver, true);
    await waitForSettled(driver);
    cuts.push(...(await ringsAlong(m)));
    await setHelp(driver, false);
  }
  // The dialog opens once a key is there.
  await openStep(driver, "configure");
  const key = await driver.findElement({ css: '[data-testid="api-key-input"]' });
  if ((await key.getAttribute("value")) === "") await key.sendKeys("sk-ring-whole-key");
  // The button is disabled until the template has come.
  await waitFor(driver, `const b = document.querySelector('[data-testid="config-apply-button"]'); return b && !b.disabled;`);
  await waitForSettled(driver);
  await driver.executeScript(`document.querySelector('[data-testid="config-apply-button"]').focus();`);
  await pressReal(driver, x, "Return");
  await waitForTestId(driver, "config-apply-dialog");
  await waitForSettled(driver);
  cuts.push(...(await ringsAlong(m, '[data-testid="config-apply-dialog"]')));
  await pressReal(driver, x, "Escape");
  await waitForNoDialog(driver);
  return cuts;
}

describe("the focus ring is never cut", () => {
  const m = sharedEveryStepMachine();

  test("at 900 × 600 in English and Chinese, and at the default size", async () => {
    const { driver } = m;
    const cuts = [];
    await setWindowSize(driver, 900, 600);
    cuts.push(...(await everyScreen(m)));
    await switchLanguage(driver, "zh-CN");
    cuts.push(...(await everyScreen(m)));
    await switchLanguage(driver, "en");
    await setWindowSize(driver, 1080, 720);
    cuts.push(...(await everyScreen(m)));
    assert.deepEqual(cuts, []);
  });

  test("every help topic's page, its tables and the topics, at 900 × 600 and the default size", async () => {
    const { driver } = m;
    const cuts = [];
    await setHelp(driver, true);
    for (const [width, height] of [[900, 600], [1080, 720]]) {
      await setWindowSize(driver, width, height);
      const topics = await driver.executeScript(`return [...document.querySelectorAll('.section-tree__item')].map((t) => t.textContent.trim());`);
      assert.ok(topics.length > 3, "help shows no topics");
      for (const topic of topics) {
        await driver.executeScript(`[...document.querySelectorAll('.section-tree__item')].find((t) => t.textContent.trim() === arguments[0]).click();`, topic);
        await waitForTestId(driver, "help-markdown");
        await waitForSettled(driver);
        cuts.push(...(await ringsAlong(m, '[data-testid="help-panel"]')).map((cut) => `${topic}: ${cut}`));
      }
    }
    await setHelp(driver, false);
    assert.deepEqual(cuts, []);
  });

  test("the config.toml area after Control+Home, Return and Control+Z with its edge under the main area's", async () => {
    const { driver, x } = m;
    await setWindowSize(driver, 900, 600);
    await openStep(driver, "configure");
    await waitFor(driver, `return document.querySelector('[data-testid="config-text"]').value.endsWith('\\n');`, {
      message: "no config.toml text came",
    });
    const cuts = [];
    // Scrolls the main area so that the area's `edge` ("top" or "bottom") stands 30 px beyond the
    // main area's edge, with the caret at its `caret` ("start" or "end"); answers whether the area
    // fits in the view.
    const beyond = (edge, caret) =>
      driver.executeScript(`const main = document.querySelector('[data-testid="main-area"]');
        const field = document.querySelector('[data-testid="config-text"]');
        field.focus({ preventScroll: true });
        const at = arguments[1] === 'end' ? field.value.length : 0;
        field.setSelectionRange(at, at);
        const f = field.getBoundingClientRect(), m = main.getBoundingClientRect();
        const top = m.top + main.clientTop;
        main.scrollTop += arguments[0] === 'top' ? f.top - top + 30 : f.bottom - (top + main.clientHeight) - 30;
        return f.height + 8 <= main.clientHeight;`, edge, caret);
    // The caret moved to the start hidden above (the view follows it by a line); a line added at
    // the end hidden below (likewise); a letter typed at the start undone while the start is hidden
    // above (the view does not follow).
    for (const [edge, caret, keys, first] of [["top", "end", "ctrl+Home"], ["bottom", "end", "Return"], ["top", "start", "ctrl+z", "x"]]) {
      if (first !== undefined) {
        await beyond(edge === "top" ? "bottom" : "top", caret);
        await pressReal(driver, x, first);
      }
      assert.ok(await beyond(edge, caret), "the config.toml area does not fit in the main area");
      await waitForSettled(driver);
      await pressReal(driver, x, keys);
      await waitForSettled(driver);
      const ring = await driver.executeScript(RING_CUTS);
      cuts.push(...ring.cuts.map((cut) => `${keys}: ${ring.on}: ${cut}`));
    }
    assert.deepEqual(cuts, []);
  });
});
