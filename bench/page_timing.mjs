// Timings read inside the window through the page's own performance timeline: the first contentful
// paint and DOMContentLoaded of a start, and how long a click takes to show its result in a
// painted frame (a step change, a language switch) with the longest main-thread task meanwhile.

// Waits for the page's first contentful paint; answers it and DOMContentLoaded as wall-clock ms.
export async function startTimes(driver, timeoutMs = 20000) {
  let times;
  await driver.wait(async () => {
    times = await driver.executeScript(
      `const paint = performance.getEntriesByName("first-contentful-paint")[0];
       const nav = performance.getEntriesByType("navigation")[0];
       if (!paint || !nav || !(nav.domContentLoadedEventStart > 0)) return null;
       return { fcp: performance.timeOrigin + paint.startTime,
                dcl: performance.timeOrigin + nav.domContentLoadedEventStart };`,
    );
    return times !== null;
  }, timeoutMs);
  return times;
}

// Runs in the page: clicks the element with the test id `clickId` and waits for the first frame in
// which `kind` holds for `target` ("element": an element with that test id is in the document;
// "language": the document and the language button both show that language). The frame counts as
// painted once a task queued from its animation-frame callback runs, which is after the frame's
// rendering. A message loop beside it notes the longest gap between two of its turns: the longest
// task the main thread ran meanwhile (the page's timeline has no long-task entries here). Beside
// the whole time it answers where it went: the click's own task (the handler, a synchronous
// render and its effects) and the start of the frame that shows the result (the time between is
// what ran before that frame: rendering queued by the click, style and layout timers, answers
// from the back end); the rest is that frame's style, layout and painting and whatever task was
// queued before the one that notes it.
const CLICK_AND_PAINT = `
const [clickId, kind, target, done] = arguments;
const byId = (id) => document.querySelector('[data-testid="' + id + '"]');
const ready = () => kind === "language"
  ? document.documentElement.lang === target && byId("lang-button")?.getAttribute("data-lang") === target
  : byId(target) !== null;
const button = byId(clickId);
if (!button) { done({ error: "no element " + clickId }); return; }
let finished = false;
let longest = 0;
let last = performance.now();
const loop = new MessageChannel();
loop.port1.onmessage = () => {
  const now = performance.now();
  longest = Math.max(longest, now - last);
  last = now;
  if (!finished) loop.port2.postMessage(0);
};
const painted = new MessageChannel();
const deadline = performance.now() + 15000;
let clickedAt = 0;
let clickTaskMs = 0;
const frame = () => {
  if (!ready()) {
    if (performance.now() > deadline) { finished = true; done({ error: kind + " " + target + " never shown" }); }
    else requestAnimationFrame(frame);
    return;
  }
  const frameStartMs = performance.now() - clickedAt;
  painted.port1.onmessage = () => {
    const now = performance.now();
    finished = true;
    done({ ms: now - clickedAt, longestTaskMs: Math.max(longest, now - last), clickTaskMs, frameStartMs });
  };
  painted.port2.postMessage(0);
};
loop.port2.postMessage(0);
clickedAt = performance.now();
button.click();
clickTaskMs = performance.now() - clickedAt;
requestAnimationFrame(frame);
`;

export async function clickAndPaint(driver, clickId, kind, target) {
  const got = await driver.executeAsyncScript(CLICK_AND_PAINT, clickId, kind, target);
  if (got.error) throw new Error(got.error);
  return got;
}

// The document language once the application has drawn its own screen (in place of the entry
// page's static first screen) and applied its start-up language.
export function shownLanguage(driver, timeoutMs = 20000) {
  let lang;
  return driver
    .wait(async () => {
      lang = await driver.executeScript(
        `const button = document.querySelector('[data-testid="lang-button"]');
         const lang = document.documentElement.lang;
         if (document.getElementById("root")?.hasAttribute("data-first-screen") !== false) return null;
         return button && button.getAttribute("data-lang") === lang ? lang : null;`,
      );
      return lang !== null;
    }, timeoutMs)
    .then(() => lang);
}

const REPEATS = 3;

// On the welcome screen of a fresh start: two language switches (there and back), then Next to the
// environment check (its first visit), and REPEATS times back to the welcome screen through the
// step list and Next again (repeat visits). Every figure is ms from the click to the painted frame;
// `parts` keeps, per figure, every answer of clickAndPaint (where the time went).
export async function stepTimings(driver) {
  const parts = { first: [], repeat: [], language: [] };
  const start = await shownLanguage(driver);
  for (const lang of [start === "en" ? "zh-CN" : "en", start]) {
    parts.language.push(await clickAndPaint(driver, "lang-button", "language", lang));
  }
  parts.first.push(await clickAndPaint(driver, "welcome-start", "element", "env-check-step"));
  for (let turn = 0; turn < REPEATS; turn++) {
    await clickAndPaint(driver, "step-welcome", "element", "welcome-step");
    parts.repeat.push(await clickAndPaint(driver, "welcome-start", "element", "env-check-step"));
  }
  const ms = (list) => list.map((got) => got.ms);
  return {
    first: parts.first[0].ms,
    repeat: ms(parts.repeat),
    language: ms(parts.language),
    languageTask: parts.language.map((got) => got.longestTaskMs),
    parts,
  };
}

// Runs in the page before real key presses are queued into the field the CSS selector finds (with
// its caret at the end of its text): notes the instant the first key reaches the page (its keydown
// is handled) and, once the field holds `count` more characters, the instant the frame that shows
// them is painted (as in CLICK_AND_PAINT: a task queued from that frame's animation-frame
// callback). The same message loop notes the longest task meanwhile.
const ARM_TYPING = `
const [selector, count] = arguments;
const field = document.querySelector(selector);
if (!field) return "no field " + selector;
const wanted = field.value.length + count;
const state = { firstKeyAt: null, keys: 0, paintedAt: null, longest: 0 };
let finish;
state.finished = new Promise((done) => { finish = done; });
let last = performance.now();
const loop = new MessageChannel();
loop.port1.onmessage = () => {
  const now = performance.now();
  if (state.firstKeyAt !== null) state.longest = Math.max(state.longest, now - last);
  last = now;
  if (state.paintedAt === null) loop.port2.postMessage(0);
};
const onKey = () => {
  if (state.firstKeyAt === null) { state.firstKeyAt = performance.now(); last = state.firstKeyAt; }
  state.keys += 1;
};
let full = false;
const onInput = () => {
  if (full || field.value.length < wanted) return;
  full = true;
  requestAnimationFrame(() => {
    const painted = new MessageChannel();
    painted.port1.onmessage = () => {
      state.paintedAt = performance.now();
      document.removeEventListener("keydown", onKey, true);
      field.removeEventListener("input", onInput);
      finish();
    };
    painted.port2.postMessage(0);
  });
};
document.addEventListener("keydown", onKey, true);
field.addEventListener("input", onInput);
loop.port2.postMessage(0);
window.__qoTyping = state;
return null;
`;

const TYPED_AND_PAINTED = `
const done = arguments[arguments.length - 1];
const state = window.__qoTyping;
const timer = setTimeout(() => done({ error: "the field never held every key (" + state.keys + " keys seen)" }), 60000);
state.finished.then(() => {
  clearTimeout(timer);
  done({ ms: state.paintedAt - state.firstKeyAt, keys: state.keys, longestTaskMs: state.longest });
});
`;

// Queues `count` real presses of `key` into the field the CSS selector finds, which has the focus
// and its caret at the end of its text, `delayMs` apart (`press(names)` sends them, as
// xinput.mjs's keysEvery does). Answers ms per key: from the first key's arrival in the page to the
// painted frame that shows the last one, over the number of keys; and the longest task meanwhile.
export async function typingTime(driver, selector, press, { count = 100, key = "x" } = {}) {
  const failed = await driver.executeScript(ARM_TYPING, selector, count);
  if (failed) throw new Error(failed);
  press(Array(count).fill(key));
  const got = await driver.executeAsyncScript(TYPED_AND_PAINTED);
  if (got.error) throw new Error(got.error);
  return { msPerKey: got.ms / count, keys: got.keys, longestTaskMs: got.longestTaskMs };
}
