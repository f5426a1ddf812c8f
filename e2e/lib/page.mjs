// Helpers for looking at and acting on the page inside the real window.
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { invoke } from "./session.mjs";

export const SHOT_DIR = process.env.QO_SHOT_DIR ?? "/tmp/qo-shots";

const testIdSelector = (id) => `[data-testid="${id}"]`;

export function byTestId(driver, id) {
  return driver.findElement(By.css(testIdSelector(id)));
}

export async function exists(driver, id) {
  return (await driver.findElements(By.css(testIdSelector(id)))).length > 0;
}

// Waits until the script answers something truthy and hands that answer back. The time limit only
// ends a wait for what never comes: it is wide, so that a busy machine does not reach it.
export async function waitFor(driver, script, { timeout = 30000, message, args = [] } = {}) {
  let last;
  await driver.wait(
    async () => {
      last = await driver.executeScript(script, ...args);
      return Boolean(last);
    },
    timeout,
    message ?? `waited in vain for: ${script}`,
  );
  return last;
}

export const waitForTestId = (driver, id, options = {}) =>
  waitFor(driver, `return !!document.querySelector('${testIdSelector(id)}');`, {
    message: `no element ${id}`,
    ...options,
  });

// Clicks an element found by test id (inside `within`, a CSS selector, when given).
export async function click(driver, id, within) {
  const selector = within ? `${within} ${testIdSelector(id)}` : testIdSelector(id);
  const element = await driver.findElement(By.css(selector));
  await element.click();
}

// Clicks an element found by test id from the page's own script: a screen still filling in below
// can move it under the pointer.
export async function clickFromPage(driver, id) {
  await driver.executeScript(`document.querySelector('${testIdSelector(id)}').click();`);
}

// Sets the size of the window and waits until the page has it.
export async function setWindowSize(driver, width, height) {
  await driver.manage().window().setRect({ width, height });
  await waitFor(driver, "return innerWidth === arguments[0] && innerHeight === arguments[1];", {
    args: [width, height],
    message: `the page did not get ${width}x${height}`,
  });
}

export const helpOpen = (driver) =>
  driver.executeScript(`return document.querySelector('[data-testid="help-button"]').getAttribute('aria-pressed') === 'true';`);

// Opens or closes the help panel with the header's button; an opened panel is waited for until
// its topics are there.
export async function setHelp(driver, open) {
  if ((await helpOpen(driver)) !== open) await click(driver, "help-button");
  if (open) await waitForTestId(driver, "help-tree");
}

// The document's language once the page has applied one after start-up.
export const pageLanguage = (driver) =>
  driver.executeScript("return document.documentElement.lang;");

// Waits until the page shows `lang` (its document language and the language button agree).
export function waitForLanguage(driver, lang, timeout = 10000) {
  return waitFor(
    driver,
    `const button = document.querySelector('[data-testid="lang-button"]');
     return document.documentElement.lang === arguments[0] && button &&
       button.getAttribute('data-lang') === arguments[0];`,
    { timeout, args: [lang], message: `the page did not switch to ${lang}` },
  );
}

// Switches the page to `lang` with the header's button, when it is not already there.
export async function switchLanguage(driver, lang) {
  if ((await pageLanguage(driver)) !== lang) await click(driver, "lang-button");
  await waitForLanguage(driver, lang);
}

// Waits until the application information has arrived (the header shows the version).
export const waitForInfo = (driver) => waitForTestId(driver, "app-version");

// The rows of the environment check: id → status, in screen order.
export function rowStatuses(driver) {
  return driver.executeScript(`
    const rows = {};
    for (const row of document.querySelectorAll('[data-check-id]')) {
      rows[row.getAttribute('data-check-id')] = row.getAttribute('data-status');
    }
    return rows;`);
}

export const phase = (driver) =>
  driver.executeScript(
    "const s = document.querySelector('[data-testid=\"env-check-step\"]'); return s && s.getAttribute('data-phase');",
  );

export const waitForPhase = (driver, wanted, timeout = 30000) =>
  waitFor(
    driver,
    "const s = document.querySelector('[data-testid=\"env-check-step\"]'); return s && s.getAttribute('data-phase') === arguments[0];",
    { timeout, args: [wanted], message: `the environment check did not reach "${wanted}"` },
  );

export const textOf = (driver, id) =>
  driver.executeScript(
    `const e = document.querySelector('${testIdSelector(id)}'); return e ? e.textContent : null;`,
  );

export const isDisabled = (driver, id) =>
  driver.executeScript(
    `const e = document.querySelector('${testIdSelector(id)}'); return e ? e.disabled : null;`,
  );

export const documentHtml = (driver) =>
  driver.executeScript("return document.documentElement.outerHTML;");

// Records every message the page sends to the shell from now on, with its answer, in
// window.__qoSent: [{cmd, args, answer, settled}] (`settled` once answered or refused). The
// shell's bridge keeps its message handler; only the handler's post function is wrapped.
export async function recordShellMessages(driver) {
  await driver.executeScript(`
    const handler = window.webkit.messageHandlers.qoInvoke;
    if (window.__qoSent) return;
    window.__qoSent = [];
    // Held here so that the handler's script object (and the wrapper set on it) is never
    // collected and made anew.
    window.__qoHandler = handler;
    const post = handler.postMessage.bind(handler);
    handler.postMessage = (message) => {
      const entry = { cmd: message.cmd, args: JSON.parse(JSON.stringify(message.args)) };
      window.__qoSent.push(entry);
      const answer = post(message);
      Promise.resolve(answer).then(
        (value) => { entry.answer = value; entry.settled = true; },
        () => { entry.settled = true; });
      return answer;
    };`);
}

// Once the page shows `lang` after start-up, records the shell messages from then on.
export async function recordFromStart(driver, lang = "en") {
  await waitForLanguage(driver, lang);
  await recordShellMessages(driver);
}

export const sentMessages = (driver) => driver.executeScript("return window.__qoSent;");

// Waits for the page's settled point: every message recorded (see recordShellMessages) has its
// answer, and a whole frame has been drawn in which nothing in the document changed. What the
// page does in answer to a command or an event has been done by then.
export async function waitForSettled(driver, timeout = 30000) {
  await driver.wait(
    () =>
      driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        if (!window.__qoSent) throw new Error('the shell messages are not recorded');
        let changed = false;
        const observer = new MutationObserver(() => { changed = true; });
        observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
        const busy = () => window.__qoSent.some((m) => !m.settled);
        if (busy()) { observer.disconnect(); done(false); return; }
        requestAnimationFrame(() => requestAnimationFrame(() => {
          observer.disconnect();
          done(!changed && !busy());
        }));`),
    timeout,
    "the page did not settle",
  );
}

// Records from now on what the script `script` (run in the page) answers each time the document
// changes, in the order it came (an answer equal to the one before is not noted again).
// `recordedStates(driver, name)` answers the list, the value at the start first.
export async function recordStates(driver, name, script) {
  // The expression becomes part of the script sent: the page's policy allows no eval.
  await driver.executeScript(
    `const name = arguments[0];
     const read = () => { ${script} };
     window.__qoStates ??= {};
     window.__qoStateObservers ??= {};
     window.__qoStateObservers[name]?.disconnect();
     const values = [read()];
     window.__qoStates[name] = values;
     const note = () => {
       const value = read();
       if (JSON.stringify(value) !== JSON.stringify(values.at(-1))) values.push(value);
     };
     const observer = new MutationObserver(note);
     observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
     window.__qoStateObservers[name] = observer;`,
    name,
  );
}

export const recordedStates = (driver, name) =>
  driver.executeScript("return window.__qoStates[arguments[0]];", name);

// A picture of the window's inside, taken from the X screen (WebDriver's own screenshot waits
// forever without GPU compositing). Waits for two frames so that what was just drawn is on screen.
export async function screenshot(driver, name) {
  await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)));`);
  mkdirSync(SHOT_DIR, { recursive: true });
  const file = join(SHOT_DIR, `${name}.png`);
  const origin = (await invoke(driver, "plugin:window|inner_position")).value;
  const size = (await invoke(driver, "plugin:window|inner_size")).value;
  execFileSync("import", [
    "-window", "root",
    "-crop", `${size.width}x${size.height}+${origin.x}+${origin.y}`,
    "+repage", file,
  ]);
  return file;
}

// The layout faults (see layoutFaults) of the screen on show in English and in Chinese, each
// marked with its language, with a picture in each named `${shot}-${lang}`.
export async function layoutFaultsInBothLanguages(driver, shot) {
  const faults = [];
  for (const lang of ["en", "zh-CN"]) {
    await switchLanguage(driver, lang);
    for (const fault of await layoutFaults(driver)) faults.push(`${lang}: ${fault}`);
    console.log(`screenshot: ${await screenshot(driver, `${shot}-${lang}`)}`);
  }
  return faults;
}

// Records from now on every change of a check row's status and of the screen's phase, with the
// time it happened, in window.__qoRowLog: [{t, id, status}] and [{t, phase}].
export async function recordRowChanges(driver) {
  await driver.executeScript(`
    window.__qoRowLog = [];
    window.__qoRowObserver?.disconnect();
    window.__qoRowObserver = new MutationObserver((changes) => {
      const t = performance.now();
      for (const change of changes) {
        const e = change.target;
        if (change.attributeName === 'data-status' && e.hasAttribute('data-check-id')) {
          window.__qoRowLog.push({ t, id: e.getAttribute('data-check-id'), status: e.getAttribute('data-status') });
        } else if (change.attributeName === 'data-phase') {
          window.__qoRowLog.push({ t, phase: e.getAttribute('data-phase') });
        } else if (change.type === 'childList') {
          for (const node of change.addedNodes) {
            if (node.nodeType !== 1) continue;
            for (const row of [node, ...node.querySelectorAll('[data-check-id]')]) {
              if (row.hasAttribute && row.hasAttribute('data-check-id')) {
                window.__qoRowLog.push({ t, id: row.getAttribute('data-check-id'), status: row.getAttribute('data-status') });
              }
            }
            const screen = node.matches('[data-phase]') ? node : node.querySelector('[data-phase]');
            if (screen) window.__qoRowLog.push({ t, phase: screen.getAttribute('data-phase') });
          }
        }
      }
    });
    window.__qoRowObserver.observe(document.body, {
      subtree: true, childList: true, attributes: true, attributeFilter: ['data-status', 'data-phase'],
    });`);
}

export const rowChanges = (driver) => driver.executeScript("return window.__qoRowLog;");

// What is wrong with the layout now: sideways scrolling anywhere, and controls of the main area
// (or of the region with test id `root`) that overlap one another. With `sideways`, a selector of
// the boxes that may scroll sideways on their own (a wide table's box), any other box inside the
// region that scrolls sideways is a fault too, and what lies inside an allowed box may be wider.
export const layoutFaults = (driver, { root = "main-area", sideways = null } = {}) =>
  driver.executeScript(`
    const [rootId, sideways] = arguments;
    const faults = [];
    const main = document.querySelector('[data-testid="' + rootId + '"]');
    for (const [name, e] of [['document', document.scrollingElement], [rootId, main]]) {
      if (e.scrollWidth > e.clientWidth + 1) faults.push(name + ' scrolls sideways by ' + (e.scrollWidth - e.clientWidth) + 'px');
    }
    const inAllowedBox = (e) => sideways !== null && !!e.parentElement && !!e.parentElement.closest(sideways);
    if (sideways !== null) {
      for (const e of main.querySelectorAll('*')) {
        if (e.matches(sideways) || inAllowedBox(e) || !/auto|scroll/.test(getComputedStyle(e).overflowX)) continue;
        if (e.scrollWidth > e.clientWidth + 1) faults.push('<' + e.tagName.toLowerCase() + ' class="' + e.className + '"> scrolls sideways');
      }
    }
    // The innermost elements that stick out of the region, to say what is too wide.
    const edge = main.getBoundingClientRect().right - parseFloat(getComputedStyle(main).paddingRight) + 1;
    const wide = [...main.querySelectorAll('*')].filter((e) => e.getBoundingClientRect().right > edge && !inAllowedBox(e));
    for (const e of wide.filter((e) => !wide.some((o) => o !== e && e.contains(o))).slice(0, 3)) {
      faults.push('too wide: <' + e.tagName.toLowerCase() + ' class="' + e.className + '"> ' + e.textContent.trim().slice(0, 40));
    }
    // What can be seen of an element: its box cut by every box inside the region that clips what
    // it holds (a list with its own scrolling hides the entries outside it).
    const visibleRect = (e) => {
      let { left, top, right, bottom } = e.getBoundingClientRect();
      for (let p = e.parentElement; p && p !== main; p = p.parentElement) {
        if (getComputedStyle(p).overflow === 'visible') continue;
        const c = p.getBoundingClientRect();
        left = Math.max(left, c.left); top = Math.max(top, c.top);
        right = Math.min(right, c.right); bottom = Math.min(bottom, c.bottom);
      }
      return { left, top, right, bottom };
    };
    const shown = (e) => { const r = visibleRect(e); return r.right - r.left > 0 && r.bottom - r.top > 0; };
    const controls = [...main.querySelectorAll('button, a[href], input, label')].filter(shown)
      .filter((e) => !e.closest('[role="dialog"]'));
    const name = (e) => e.getAttribute('data-testid') || e.textContent.trim().slice(0, 30);
    for (let i = 0; i < controls.length; i++) {
      for (let j = i + 1; j < controls.length; j++) {
        const a = controls[i], b = controls[j];
        if (a.contains(b) || b.contains(a)) continue;
        const r = visibleRect(a), s = visibleRect(b);
        const x = Math.min(r.right, s.right) - Math.max(r.left, s.left);
        const y = Math.min(r.bottom, s.bottom) - Math.max(r.top, s.top);
        if (x > 1 && y > 1) faults.push(name(a) + ' overlaps ' + name(b));
      }
    }
    // Text broken into one character per line: a box far taller than wide holding a word.
    for (const e of main.querySelectorAll('span, time, p, h2, h3')) {
      const r = e.getBoundingClientRect();
      if (e.children.length === 0 && e.textContent.trim().length > 4 && r.width > 0 && r.width < 24 && r.height > 60) {
        faults.push('"' + e.textContent.trim().slice(0, 30) + '" is squeezed to ' + Math.round(r.width) + 'px');
      }
    }
    return faults;`, root, sideways);
