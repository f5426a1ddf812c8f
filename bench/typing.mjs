// Measures typing into the text fields of the configure and verify screens (not a test): for each
// field found on the screen, `rounds` times, 100 real key presses (XTest) queued 2 ms apart, as a
// burst of fast typing or a held key's repeats come, and the time per key from the first key's
// arrival in the page to the painted frame that shows the last one (bench/page_timing.mjs, the
// page's own timeline). The reference is a plain text input on a static page in a bare window
// (bench/bare_window.cpp: the same web view and input path, no script, no styles), typed into in
// the same way. Between rounds a field gets its text back as an edit (an input event), and the
// page is left a moment to settle.
//
// Prints one line per field: median ms per key and min – max over the rounds, and the median of
// the longest main-thread task while the keys came in.
//
//   QO_BIN_DIR=<build>/bin xvfb-run -a -s "-screen 0 1920x1080x24" node bench/typing.mjs [rounds]
//
// The bare window is <build>/bench/bare-window. Measure a build made without QO_ASSERTIONS.
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { binaryPath, startSession } from "../harness/session.mjs";
import { startMachine } from "../e2e/lib/machine.mjs";
import { clickFromPage, waitFor } from "../e2e/lib/page.mjs";
import { goOnToVerify, walkToConfigure } from "../e2e/lib/walks.mjs";
import { focusedAppWindow } from "../e2e/lib/xinput.mjs";
import { typingTime } from "./page_timing.mjs";

const rounds = Number(process.argv[2] ?? 5);
const bareBinary = resolve(binaryPath(), "../../bench/bare-window");
if (!existsSync(bareBinary) || !(rounds > 0)) {
  console.error(`usage: QO_BIN_DIR=<build>/bin node bench/typing.mjs [rounds] (with ${bareBinary} built)`);
  process.exit(2);
}
const KEYS = 100;
const DELAY_MS = 2;
// What the page may still do after a burst (texts asked for again after a pause in typing).
const SETTLE_MS = 800;

// Page script: the text fields of the element `arguments[0]` finds, in page order, each with a CSS
// selector that finds it alone, its label, and for a value shown ready to copy the buttons that
// switch it to editing and back (its input is there only while it is edited).
const FIELDS_OF = `
const screen = document.querySelector(arguments[0]);
const unique = (element) => {
  const own = '[data-testid="' + element.dataset.testid + '"]';
  if (document.querySelectorAll(own).length === 1) return own;
  for (let up = element.parentElement; up; up = up.parentElement) {
    if (!up.dataset.testid) continue;
    const selector = '[data-testid="' + up.dataset.testid + '"] ' + own;
    if (document.querySelectorAll(selector).length === 1) return selector;
  }
  return null;
};
const labelOf = (element) => element.querySelector('.value-field__label')?.textContent.trim() ?? '';
const found = [];
for (const element of screen.querySelectorAll('[data-mode="view"], input, textarea')) {
  if (element.matches('[data-mode]')) {
    const id = element.dataset.testid;
    found.push({ selector: '[data-testid="' + id + '-input"]', open: id + '-edit', close: id + '-done', label: labelOf(element) });
  } else if (element.matches('textarea, input[type="text"], input[type="password"]') && !element.closest('[data-mode]')) {
    found.push({ selector: unique(element), label: element.labels?.[0]?.textContent.trim() ?? '' });
  }
}
return found;`;

// Page script: scrolls the field into the middle of the view and puts the focus and the caret at
// the end of its text; answers its text.
const FOCUS_AT_END = `
const field = document.querySelector(arguments[0]);
field.scrollIntoView({ block: 'center' });
field.focus();
field.setSelectionRange(field.value.length, field.value.length);
return document.activeElement === field ? field.value : null;`;

// Page script: gives the field the text `arguments[1]` back as an edit, as the page takes one.
const RESTORE = `
const field = document.querySelector(arguments[0]);
const prototype = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
Object.getOwnPropertyDescriptor(prototype, 'value').set.call(field, arguments[1]);
field.dispatchEvent(new Event('input', { bubbles: true }));
field.setSelectionRange(field.value.length, field.value.length);`;

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  const mid = Math.floor(s.length / 2);
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
};

// `rounds` bursts into the field, which has the window's keyboard focus; answers the figures.
async function typeRounds(driver, x, selector) {
  const figures = [];
  for (let round = 0; round < rounds; round++) {
    const before = await driver.executeScript(FOCUS_AT_END, selector);
    if (before === null) throw new Error(`${selector} did not take the focus`);
    figures.push(await typingTime(driver, selector, (names) => x.keysEvery(DELAY_MS, names), { count: KEYS }));
    await driver.executeScript(RESTORE, selector, before);
    await sleep(SETTLE_MS);
  }
  return figures;
}

// Every text field of the screen `screenSelector` finds, typed into in turn.
async function typeIntoScreen(m, screen, screenSelector) {
  const rows = [];
  for (const field of await m.driver.executeScript(FIELDS_OF, screenSelector)) {
    if (field.open) await clickFromPage(m.driver, field.open);
    await waitFor(m.driver, `return !!document.querySelector(arguments[0]);`, { args: [field.selector] });
    rows.push({ name: `${screen}: ${field.label}`, figures: await typeRounds(m.driver, m.x, field.selector) });
    if (field.close) await clickFromPage(m.driver, field.close);
  }
  return rows;
}

async function reference() {
  const folder = mkdtempSync(join(tmpdir(), "qo-typing-"));
  writeFileSync(
    join(folder, "index.html"),
    `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>plain input</title></head>
<body><label for="plain">Plain</label> <input id="plain" type="text" data-testid="plain-input" value="plain"></body></html>`,
  );
  const session = await startSession({ binary: bareBinary, browserName: "bare-window", env: { QO_BARE_PAGE: folder } });
  try {
    await waitFor(session.driver, `return document.readyState === 'complete' && !!document.getElementById('plain');`);
    const x = focusedAppWindow(session.appPid(), { title: null });
    return { name: "plain input on a static page (reference)", figures: await typeRounds(session.driver, x, "#plain") };
  } finally {
    await session.stop();
    rmSync(folder, { recursive: true, force: true });
  }
}

async function program() {
  const m = await startMachine();
  try {
    await walkToConfigure(m.driver);
    m.x = focusedAppWindow(m.appPid());
    const rows = await typeIntoScreen(m, "configure", '[data-testid="configure-step"]');
    await goOnToVerify(m.driver);
    await m.driver.executeScript(
      `for (const tick of document.querySelectorAll('[data-testid="verify-gateway-toggle"]')) if (!tick.checked) tick.click();`,
    );
    await waitFor(m.driver, `return document.querySelectorAll('[data-testid="verify-gateway"]').length > 0;`);
    rows.push(...(await typeIntoScreen(m, "verify", '[data-testid="verify-step"]')));
    return rows;
  } finally {
    await m.stop();
  }
}

const load = () => loadavg().map((n) => n.toFixed(1)).join(" ");
const loadBefore = load();
const rows = [await reference(), ...(await program())];
const width = Math.max(...rows.map((row) => row.name.length)) + 2;
console.log(`${KEYS} keys ${DELAY_MS} ms apart per round, ${rounds} rounds per field; load average ${loadBefore} before, ${load()} after`);
console.log(`${"field".padEnd(width)}ms/key  (min – max)      longest task`);
for (const { name, figures } of rows) {
  const perKey = figures.map((got) => got.msPerKey);
  console.log(
    `${name.padEnd(width)}${median(perKey).toFixed(1).padStart(6)}  ` +
      `(${Math.min(...perKey).toFixed(1)} – ${Math.max(...perKey).toFixed(1)})`.padEnd(18) +
      `${median(figures.map((got) => got.longestTaskMs)).toFixed(0).padStart(6)} ms`,
  );
}
