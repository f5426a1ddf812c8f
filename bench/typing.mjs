// Measures typing into the text fields of the configure and verify screens (not a test): for each
// field found on the screen, `rounds` times, 100 real key presses (XTest) queued 2 ms apart, as a
// burst of fast typing or a held key's repeats come, and the time per key from the first key's
// arrival in the page to the painted frame that shows the last one (bench/page_timing.mjs, the
// page's own timeline). The reference is a plain text input on a static page in a bare window
// (bench/bare_window.cpp: the same web view and input path, no script, no styles), typed into in
// the same way. Each round takes every field once, in turns. After a burst a field gets its text
// back as an edit (an input event), and the page is left a moment to settle.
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
import { goOnToVerify, openStep, walkToConfigure } from "../e2e/lib/walks.mjs";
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
// selector that finds it alone, its label (with the part that tells it from its namesakes), and
// for a value shown ready to copy the buttons that switch it to editing and back (its input is
// there only while it is edited).
const FIELDS_OF = `
const screen = document.querySelector(arguments[0]);
// The selector, and the test id of the part that tells the field from its namesakes (a tool's card).
const unique = (element) => {
  const own = '[data-testid="' + element.dataset.testid + '"]';
  if (document.querySelectorAll(own).length === 1) return { selector: own };
  for (let up = element.parentElement; up; up = up.parentElement) {
    if (!up.dataset.testid) continue;
    const selector = '[data-testid="' + up.dataset.testid + '"] ' + own;
    if (document.querySelectorAll(selector).length === 1) return { selector, within: up.dataset.testid };
  }
  return { selector: null };
};
const labelOf = (element) => element.querySelector('.value-field__label')?.textContent.trim() ?? '';
const found = [];
for (const element of screen.querySelectorAll('[data-mode="view"], input, textarea')) {
  if (element.matches('[data-mode]')) {
    const id = element.dataset.testid;
    found.push({ selector: '[data-testid="' + id + '-input"]', open: id + '-edit', close: id + '-done', label: labelOf(element) });
  } else if (element.matches('textarea, input[type="text"], input[type="password"]') && !element.closest('[data-mode]')) {
    const { selector, within } = unique(element);
    const label = element.labels?.[0]?.textContent.trim() ?? '';
    found.push({ selector, label: within ? label + ' (' + within + ')' : label });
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

// One burst into the field; its text is given back afterwards. The window has the keyboard focus.
async function typeOnce(driver, x, selector) {
  const before = await driver.executeScript(FOCUS_AT_END, selector);
  if (before === null) throw new Error(`${selector} did not take the focus`);
  const got = await typingTime(driver, selector, (names) => x.keysEvery(DELAY_MS, names), { count: KEYS });
  await driver.executeScript(RESTORE, selector, before);
  await sleep(SETTLE_MS);
  return got;
}

// The figures of each field by name, in the order first met.
const figuresOf = new Map();
const note = (name, got) => figuresOf.set(name, [...(figuresOf.get(name) ?? []), got]);

// One burst into every text field of the screen `screenSelector` finds, in turn.
async function typeIntoScreen(m, screen, screenSelector) {
  const x = focusedAppWindow(m.appPid());
  for (const field of await m.driver.executeScript(FIELDS_OF, screenSelector)) {
    if (field.open) await clickFromPage(m.driver, field.open);
    await waitFor(m.driver, `return !!document.querySelector(arguments[0]);`, { args: [field.selector] });
    note(`${screen}: ${field.label}`, await typeOnce(m.driver, x, field.selector));
    if (field.close) await clickFromPage(m.driver, field.close);
  }
}

// The bare window with a static page that holds one plain text input.
async function startReference() {
  const folder = mkdtempSync(join(tmpdir(), "qo-typing-"));
  writeFileSync(
    join(folder, "index.html"),
    `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>plain input</title></head>
<body><label for="plain">Plain</label> <input id="plain" type="text" value="plain"></body></html>`,
  );
  const session = await startSession({ binary: bareBinary, browserName: "bare-window", env: { QO_BARE_PAGE: folder } });
  await waitFor(session.driver, `return document.readyState === 'complete' && !!document.getElementById('plain');`);
  return {
    ...session,
    async stop() {
      await session.stop();
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

// Each round takes every field once, the reference first, so that a change of the machine's load
// falls on all alike: the configure screen's fields, then on to the verify screen (its gateway
// tests ticked) and its fields, then back to the configure screen through the step list.
async function measure(reference, m) {
  await walkToConfigure(m.driver);
  for (let round = 0; round < rounds; round++) {
    const x = focusedAppWindow(reference.appPid(), { title: null });
    note("plain input on a static page (reference)", await typeOnce(reference.driver, x, "#plain"));
    await typeIntoScreen(m, "configure", '[data-testid="configure-step"]');
    await goOnToVerify(m.driver);
    await m.driver.executeScript(
      `for (const tick of document.querySelectorAll('[data-testid="verify-gateway-toggle"]')) if (!tick.checked) tick.click();`,
    );
    await waitFor(m.driver, `return document.querySelectorAll('[data-testid="verify-gateway"]').length > 0;`);
    await typeIntoScreen(m, "verify", '[data-testid="verify-step"]');
    await openStep(m.driver, "configure");
  }
}

const load = () => loadavg().map((n) => n.toFixed(1)).join(" ");
const loadBefore = load();
const reference = await startReference();
try {
  const m = await startMachine();
  try {
    await measure(reference, m);
  } finally {
    await m.stop();
  }
} finally {
  await reference.stop();
}
const width = Math.max(...[...figuresOf.keys()].map((name) => name.length)) + 2;
console.log(`${KEYS} keys ${DELAY_MS} ms apart per round, ${rounds} rounds per field; load average ${loadBefore} before, ${load()} after`);
console.log(`${"field".padEnd(width)}ms/key  (min – max)      longest task`);
for (const [name, figures] of figuresOf) {
  const perKey = figures.map((got) => got.msPerKey);
  console.log(
    `${name.padEnd(width)}${median(perKey).toFixed(1).padStart(6)}  ` +
      `(${Math.min(...perKey).toFixed(1)} – ${Math.max(...perKey).toFixed(1)})`.padEnd(18) +
      `${median(figures.map((got) => got.longestTaskMs)).toFixed(0).padStart(6)} ms`,
  );
}
