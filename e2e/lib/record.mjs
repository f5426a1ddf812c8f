// Recording what the page does from before an action on: the messages it sends to the shell with
// their answers, what a part of it shows after each change, the environment check's row changes,
// and the page's settled point.
import { waitForLanguage } from "./page.mjs";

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
      // The shell's script sends each message as JSON text.
      const sent = JSON.parse(message);
      const entry = { cmd: sent.cmd, args: sent.args };
      window.__qoSent.push(entry);
      // While answers are held (holdAnswers), the page gets this one once they are let go.
      const hold = window.__qoHold && (!window.__qoHold.only || window.__qoHold.only.includes(sent.cmd)) ? window.__qoHold : null;
      if (hold) entry.held = true;
      const answer = hold ? hold.opened.then(() => post(message)) : post(message);
      Promise.resolve(answer).then(
        (value) => { entry.answer = value; entry.settled = true; },
        () => { entry.settled = true; });
      return answer;
    };`);
}

// From now on every message the page sends (see recordShellMessages), or with `only` each of those
// commands, waits before it reaches the shell until `releaseAnswers`: the work it asks for goes on
// for as long as the test needs.
export const holdAnswers = (driver, { only = null } = {}) =>
  driver.executeScript(
    `let open;
    const opened = new Promise((done) => { open = done; });
    window.__qoHold = { opened, open, only: arguments[0] };`,
    only,
  );

// Lets every held message through and sends the later ones at once again.
export const releaseAnswers = (driver) =>
  driver.executeScript(`const hold = window.__qoHold; window.__qoHold = null; hold?.open();`);

// Runs `body()` with the messages sent meanwhile (the test's own, such as a picture's window
// position) let through at once; those held before stay held.
export async function passingAnswers(driver, body) {
  await driver.executeScript(`window.__qoHoldAside = window.__qoHold; window.__qoHold = null;`);
  try {
    return await body();
  } finally {
    await driver.executeScript(`window.__qoHold = window.__qoHoldAside; window.__qoHoldAside = null;`);
  }
}

// Whether a message the page sent is held now.
export const answersHeld = (driver) =>
  driver.executeScript(`return (window.__qoSent ?? []).some((m) => m.held && !m.settled);`);

// Once the page shows `lang` after start-up, records the shell messages from then on.
export async function recordFromStart(driver, lang = "en") {
  await waitForLanguage(driver, lang);
  await recordShellMessages(driver);
}

export const sentMessages = (driver) => driver.executeScript("return window.__qoSent;");

// Waits for the page's settled point: every message recorded (see recordShellMessages) has its
// answer, and a whole frame has been drawn in which nothing in the document changed. What the
// page does in answer to a command or an event has been done by then.
// With `exceptHeld`, the messages held (holdAnswers) do not count: the page has done all it does
// while it waits for them.
export async function waitForSettled(driver, timeout = 30000, { exceptHeld = false } = {}) {
  await driver.wait(
    () =>
      driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const exceptHeld = arguments[0];
        if (!window.__qoSent) throw new Error('the shell messages are not recorded');
        let changed = false;
        const observer = new MutationObserver(() => { changed = true; });
        observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
        const busy = () => window.__qoSent.some((m) => !m.settled && !(exceptHeld && m.held));
        if (busy()) { observer.disconnect(); done(false); return; }
        // A task the page queued from a frame (work it does after a paint) runs before this one.
        requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => {
          observer.disconnect();
          done(!changed && !busy());
        }, 0)));`, exceptHeld),
    timeout,
    "the page did not settle",
  );
}

// Counts from now on the page's timers that have not fired yet, in window.__qoTimers: work the page
// put off (a call made a while after the last key) is still to come while one is. The timers the
// automation sets itself while it runs a test's script (its time limit) are not the page's.
export const recordTimers = (driver) =>
  driver.executeScript(`
    if (window.__qoTimers) return;
    const pending = new Set();
    window.__qoTimers = pending;
    const set = window.setTimeout.bind(window), clear = window.clearTimeout.bind(window);
    window.setTimeout = (work, delay, ...args) => {
      const id = set((...given) => {
        pending.delete(id);
        if (typeof work === 'function') work(...given);
      }, delay, ...args);
      if (!/evaluateJavaScriptFunction/.test(new Error().stack)) pending.add(id);
      return id;
    };
    window.clearTimeout = (id) => {
      pending.delete(id);
      clear(id);
    };`);

// Waits until the page has settled (waitForSettled) with none of its timers left to fire (see
// recordTimers): nothing the page has put off is still to come.
export async function waitForQuiet(driver, timeout = 30000) {
  await driver.wait(
    async () => {
      await waitForSettled(driver, timeout);
      return driver.executeScript("return window.__qoTimers.size === 0;");
    },
    timeout,
    "the page's timers did not all fire",
  );
}

// Page script that starts the list of what `read` answers under `name` (the value now first), and
// `note()`, which adds the answer when it differs from the one before.
const NOTED = `window.__qoStates ??= {};
  const values = [read()];
  window.__qoStates[name] = values;
  const note = () => {
    const value = read();
    if (JSON.stringify(value) !== JSON.stringify(values.at(-1))) values.push(value);
  };`;

// Records from now on what the script `script` (run in the page) answers each time the document
// changes, in the order it came (an answer equal to the one before is not noted again).
// `recordedStates(driver, name)` answers the list, the value at the start first.
export async function recordStates(driver, name, script) {
  // The expression becomes part of the script sent: the page's policy allows no eval.
  await driver.executeScript(
    `const name = arguments[0];
     const read = () => { ${script} };
     window.__qoStateObservers ??= {};
     window.__qoStateObservers[name]?.disconnect();
     ${NOTED}
     const observer = new MutationObserver(note);
     observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
     window.__qoStateObservers[name] = observer;`,
    name,
  );
}

// Records frame by frame from now on what the script `script` (run in the page) answers as each
// frame is about to be painted (an answer equal to the one before is not noted again), until
// `stopFrames(driver, name)`; `recordedStates(driver, name)` answers the list, the value at the
// start first.
export async function recordFrames(driver, name, script) {
  await driver.executeScript(
    `const name = arguments[0];
     const read = () => { ${script} };
     window.__qoFrameLoops ??= {};
     if (window.__qoFrameLoops[name]) window.__qoFrameLoops[name].on = false;
     ${NOTED}
     const loop = { on: true };
     window.__qoFrameLoops[name] = loop;
     const frame = () => {
       if (!loop.on) return;
       note();
       requestAnimationFrame(frame);
     };
     requestAnimationFrame(frame);`,
    name,
  );
}

export const stopFrames = (driver, name) =>
  driver.executeScript("if (window.__qoFrameLoops?.[arguments[0]]) window.__qoFrameLoops[arguments[0]].on = false;", name);

export const recordedStates = (driver, name) =>
  driver.executeScript("return window.__qoStates[arguments[0]];", name);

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
