// The user leads, in the real window with real keys, wheel and pointer (the X server's own
// events): the page moves the focus or the view only when the user's place is lost.
// - A scroll the user makes (a turn of the wheel, a drag of the scrollbar) stands while the page
//   changes under it: an install streaming its output into the log that has the focus, and a
//   download whose progress keeps changing.
// - A Tab or Shift+Tab pressed while a press's work goes on moves from the pressed button (which
//   keeps the focus while busy) to its neighbour, and the focus stays there once the work ends:
//   every button of the environment check, the install, configure and verify screens is pressed,
//   its work held until the key has been pressed.
// - A log past its cap of 2,000 lines, taken by the wheel and by a drag held over three of its
//   lines while it streams on: the line at its top stays, and the drag selects the three lines.
//   When the install ends, failed and then well, the focus the user put in the log stays in it.
// - A log past its cap streaming about 100 lines a second, taken by the wheel, follows its end
//   again once the user takes it there: its scrollbar's thumb dragged past the foot of its track
//   and let go while lines come.
// - Re-check everything pressed at the foot of the screen: the view and the button stay where they
//   are while the checks run. Skip on the last install card keeps the view where it is. The
//   config.toml area shows its whole text, so the wheel over it scrolls the screen.
// - A focus the page moves after a press of the pointer draws no ring, also after Control+C.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";
import { sharedByGroup } from "../lib/group.mjs";
import { installCard, waitForCard } from "../lib/install.mjs";
import { gate, startInstallerMachine } from "../lib/installers.mjs";
import { pressReal } from "../lib/keys.mjs";
import { setWindowSize } from "../lib/layout.mjs";
import { startMachine, which } from "../lib/machine.mjs";
import { clickWhenEnabled, DESCRIBE, waitFor, waitForTestId } from "../lib/page.mjs";
import { duringEveryScreensPresses, startPressesMachine, WORK_ENDED } from "../lib/presses.mjs";
import { recordedStates, recordStates, waitForSettled } from "../lib/record.mjs";
import { continuePastChecks, runEnvironmentCheck, skipInstallsToConfigure } from "../lib/walks.mjs";
import { focusedAppWindow } from "../lib/xinput.mjs";

// An npm whose installs print a line every 30 ms until the file `release` is there, then end well.
function streamingNpm({ bin, npmPrefix }) {
  const sleep = which("sleep");
  return `#!/bin/sh
if [ "$1" = "prefix" ]; then echo "${npmPrefix}"; exit 0; fi
if [ "$1" = "--version" ] || [ "$1" = "-v" ]; then echo "10.9.0"; exit 0; fi
i=0
while [ ! -e "${bin}/release" ]; do i=$((i + 1)); echo "npm http fetch GET 200 part $i"; ${sleep} 0.03; done
exit 0
`;
}

// An npm whose installs print 2,100 lines at once, then a line every 30 ms until the file `release-1`
// is there (`release-2` for the second install); the first install then fails, the second ends well.
function pastItsCapNpm({ bin, npmPrefix }) {
  const sleep = which("sleep");
  return `#!/bin/sh
if [ "$1" = "prefix" ]; then echo "${npmPrefix}"; exit 0; fi
if [ "$1" = "--version" ] || [ "$1" = "-v" ]; then echo "10.9.0"; exit 0; fi
if [ -e "${bin}/failed-once" ]; then run=2; else run=1; fi
i=0
while [ $i -lt 2100 ]; do i=$((i + 1)); echo "npm http fetch GET 200 part $i"; done
while [ ! -e "${bin}/release-$run" ]; do i=$((i + 1)); echo "npm http fetch GET 200 part $i"; ${sleep} 0.03; done
if [ $run = 2 ]; then exit 0; fi
: > "${bin}/failed-once"
exit 1
`;
}

// An npm whose installs print 2,100 lines at once, then five lines every 50 ms (about 100 a second)
// until the file `release` is there, then end well.
function fastPastItsCapNpm({ bin, npmPrefix }) {
  const sleep = which("sleep");
  return `#!/bin/sh
if [ "$1" = "prefix" ]; then echo "${npmPrefix}"; exit 0; fi
if [ "$1" = "--version" ] || [ "$1" = "-v" ]; then echo "10.9.0"; exit 0; fi
i=0
while [ $i -lt 2100 ]; do i=$((i + 1)); echo "npm http fetch GET 200 part $i"; done
while [ ! -e "${bin}/release" ]; do
  for n in 1 2 3 4 5; do i=$((i + 1)); echo "npm http fetch GET 200 part $i"; done
  ${sleep} 0.05
done
exit 0
`;
}

// The main area's scroll positions from now on, in window.__qoTops (the position now first).
const NOTE_TOPS = `
  const main = document.querySelector('[data-testid="main-area"]');
  window.__qoTops = [main.scrollTop];
  if (!window.__qoTopsNoted) {
    window.__qoTopsNoted = true;
    main.addEventListener('scroll', () => window.__qoTops.push(main.scrollTop));
  }`;

// Counts from now on the changes of the element the CSS selector `arguments[0]` finds, in
// window.__qoChanges: the page's own updates (lines of output, a download's progress).
const COUNT_CHANGES = `
  window.__qoChangeObserver?.disconnect();
  window.__qoChanges = 0;
  window.__qoChangeObserver = new MutationObserver(() => { window.__qoChanges += 1; });
  window.__qoChangeObserver.observe(document.querySelector(arguments[0]), { subtree: true, childList: true, characterData: true, attributes: true });
  return 0;`;

// Waits until the page has changed `count` more times than when `since` was read.
async function pageChangedMore(driver, count, what) {
  const since = await driver.executeScript("return window.__qoChanges;");
  await waitFor(driver, "return window.__qoChanges >= arguments[0];", { args: [since + count], message: `${what} stopped changing` });
}

// Scrolls the main area (as a script: the view the test starts from) so that the focused element
// stands `gap` pixels inside the main area's top edge (`edge` "top") or bottom edge ("bottom").
const PLACE_FOCUS_AT = `
  const main = document.querySelector('[data-testid="main-area"]');
  const e = document.activeElement.getBoundingClientRect(), m = main.getBoundingClientRect();
  const [edge, gap] = arguments;
  main.scrollTop += edge === 'top' ? e.top - (m.top + main.clientTop) - gap : e.bottom - (m.top + main.clientTop + main.clientHeight) + gap;
  return { top: main.scrollTop, end: main.scrollHeight - main.clientHeight };`;

// A point of the main area left of its content's controls, for the wheel: over the screen's
// heading band, out of any box that scrolls itself.
const WHEEL_POINT = `
  const main = document.querySelector('[data-testid="main-area"]');
  const m = main.getBoundingClientRect();
  return { x: m.left + 8, y: m.top + main.clientHeight / 2 };`;

// The main area's scrollbar thumb: its middle, and the room it has to move down.
const THUMB = `
  const main = document.querySelector('[data-testid="main-area"]');
  const m = main.getBoundingClientRect();
  const track = main.clientHeight;
  const thumb = Math.max(20, (track * track) / main.scrollHeight);
  const top = m.top + main.clientTop + (main.scrollTop / (main.scrollHeight - track)) * (track - thumb);
  return { x: m.right - 5, y: top + thumb / 2, room: track - thumb - (top - m.top - main.clientTop) };`;

// The scroll positions noted since NOTE_TOPS move one way only: down for `direction` 1, up for -1.
function assertOneWay(tops, direction, what) {
  assert.ok(tops.length > 1, `${what}: the main area did not scroll (${tops.join(" → ")})`);
  for (let i = 1; i < tops.length; i += 1) {
    assert.ok((tops[i] - tops[i - 1]) * direction >= 0, `${what}: the view was pulled back (${tops.join(" → ")})`);
  }
}

// Turns of the wheel (two notches each) and a drag of the scrollbar while `changing` (a CSS
// selector) keeps changing: each scroll stands. Before each, the focused element stands a little
// inside the edge the scroll moves it past, so that the scroll takes it out of view part of the way
// through, where a view brought back to it would show.
async function scrollsStand(m, changing, what) {
  const { driver, x } = m;
  await driver.executeScript(COUNT_CHANGES, changing);
  for (let flick = 0; flick < 12; flick += 1) {
    // Down with the focus at the top edge, up with it at the bottom edge, where the view has room.
    let direction = flick % 2 === 0 ? 1 : -1;
    let at = await driver.executeScript(PLACE_FOCUS_AT, direction > 0 ? "top" : "bottom", 60);
    if (direction > 0 ? at.top > at.end - 100 : at.top < 100) {
      direction = -direction;
      at = await driver.executeScript(PLACE_FOCUS_AT, direction > 0 ? "top" : "bottom", 60);
    }
    assert.ok(direction > 0 ? at.top <= at.end - 100 : at.top >= 100, `${what}: the main area has no room to scroll (${JSON.stringify(at)})`);
    await pageChangedMore(driver, 3, what);
    await driver.executeScript(NOTE_TOPS);
    await x.wheel(driver, await driver.executeScript(WHEEL_POINT), 2 * direction);
    await waitFor(driver, "return window.__qoTops.length > 1;", { message: `${what}: the wheel did not scroll the main area` });
    await pageChangedMore(driver, 20, what);
    assertOneWay(await driver.executeScript("return window.__qoTops;"), direction, `${what}, turn ${flick + 1} of the wheel`);
  }
  await driver.executeScript(PLACE_FOCUS_AT, "top", 30);
  await pageChangedMore(driver, 3, what);
  const thumb = await driver.executeScript(THUMB);
  assert.ok(thumb.room > 20, `${what}: the scrollbar's thumb has no room to move (${JSON.stringify(thumb)})`);
  await driver.executeScript(NOTE_TOPS);
  await x.drag(driver, thumb, { x: thumb.x, y: thumb.y + 20 });
  await pageChangedMore(driver, 20, what);
  assertOneWay(await driver.executeScript("return window.__qoTops;"), 1, `${what}, a drag of the scrollbar`);
}

// Waits until the page has drawn two more frames.
const twoFrames = (driver) =>
  driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => done()));`);

// The element with the focus described, and whether it draws an outline.
const RING_NOW = `${DESCRIBE}
  const e = document.activeElement;
  const s = getComputedStyle(e);
  return { on: describe(e), ring: s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0 };`;

// The log box `arguments[0]` (a CSS selector): where it is scrolled to, its end, and how many lines
// it holds.
const LOG_NOW = `const box = document.querySelector(arguments[0]);
  return { top: box.scrollTop, end: box.scrollHeight - box.clientHeight, lines: box.querySelectorAll('.log-view__line').length };`;

// Notes the log box's scroll positions from now on in window.__qoLogTops, the position now first,
// and counts the turns of the wheel over it in window.__qoLogWheels.
const NOTE_LOG_TOPS = `const box = document.querySelector(arguments[0]);
  window.__qoLogTops = [box.scrollTop];
  window.__qoLogWheels = 0;
  if (window.__qoLogNoted !== box) {
    window.__qoLogNoted = box;
    box.addEventListener('scroll', () => window.__qoLogTops.push(box.scrollTop));
    box.addEventListener('wheel', () => { window.__qoLogWheels += 1; }, { passive: true });
  }`;

// Waits until the log box holds `count` more lines than now.
async function moreLines(driver, log, count) {
  const { lines } = await driver.executeScript(LOG_NOW, log);
  await waitFor(driver, `return document.querySelector(arguments[0]).querySelectorAll('.log-view__line').length >= arguments[1];`, {
    args: [log, lines + count],
    message: "the log stopped growing",
  });
}

// Waits until the log follows its end: at its end after more lines came.
async function following(driver, log, what) {
  await moreLines(driver, log, 3);
  await waitFor(driver, `const box = document.querySelector(arguments[0]);
    return box.scrollHeight - box.clientHeight - box.scrollTop <= 1;`, { args: [log], message: `${what}: the log does not follow its end` });
}

// Brings the log back to its end as the user does, with End on it: it follows the end again.
async function backToTheEnd(m, log, what) {
  const { driver, x } = m;
  await driver.executeScript(`document.querySelector(arguments[0]).focus({ preventScroll: true });`, log);
  await pressReal(driver, x, "End");
  await following(driver, log, `${what}, then End`);
}

// The log positions noted since NOTE_LOG_TOPS, once the user moved it towards its start: never
// back towards the end, and more than 24 px from the end now. Answers what went wrong, or null.
async function takenFault(driver, log, what) {
  const tops = await driver.executeScript("return window.__qoLogTops;");
  const first = tops.findIndex((top, i) => i > 0 && top < tops[i - 1]);
  if (first < 0) return `${what}: the log did not stay where it was taken (${tops.join(" → ")})`;
  const back = tops.findIndex((top, i) => i > first && top > tops[i - 1]);
  if (back !== -1) return `${what}: the log was pulled back towards its end (${tops.join(" → ")})`;
  const now = await driver.executeScript(LOG_NOW, log);
  return now.end - now.top > 24 ? null : `${what}: the log is ${now.end - now.top} px from its end`;
}

// The point of the log box at `x` (a share of its width) and `y` pixels below its top.
const LOG_POINT = `const r = document.querySelector(arguments[0]).getBoundingClientRect();
  return { x: r.left + r.width * arguments[1], y: r.top + arguments[2] };`;

// A log that streams lines, taken by the user: a turn of the wheel towards the start (16 turns of 1
// or 3 notches), Up, Page Up and Home pressed on it, and a drag over three of its lines held while
// lines come; each time it stays where the user took it while lines come, and follows the end
// again once the user brings it back there (End).
async function logStaysWhereTaken(m, log) {
  const { driver, x } = m;
  const faults = [];
  await driver.executeScript(`document.querySelector(arguments[0]).scrollIntoView({ block: 'center' });`, log);
  await waitFor(driver, `const box = document.querySelector(arguments[0]); return box.scrollHeight > box.clientHeight + 200;`, {
    args: [log],
    message: "the log did not fill its box",
  });
  await following(driver, log, "at the start");
  const middle = await driver.executeScript(LOG_POINT, log, 0.5, 120);
  for (let turn = 0; turn < 16; turn += 1) {
    const notches = turn % 2 === 0 ? 1 : 3;
    const what = `turn ${turn + 1} of the wheel, ${notches} notch${notches > 1 ? "es" : ""}`;
    await driver.executeScript(NOTE_LOG_TOPS, log);
    await x.wheel(driver, middle, -notches);
    await waitFor(driver, "return window.__qoLogWheels >= arguments[0];", { args: [notches], message: `${what}: the log had no wheel` });
    await moreLines(driver, log, 12);
    faults.push(await takenFault(driver, log, what));
    await backToTheEnd(m, log, what);
  }
  for (const key of ["Up", "Prior", "Home"]) {
    await driver.executeScript(NOTE_LOG_TOPS, log);
    await pressReal(driver, x, key);
    await moreLines(driver, log, 12);
    faults.push(await takenFault(driver, log, key));
    await backToTheEnd(m, log, key);
  }
  // A drag from the middle of the fourth line from the box's foot to the middle of the second one,
  // held while lines come: it selects the lines under the pointer where it was pressed and where
  // it is held, and the box stays where the press found it.
  const points = await driver.executeScript(`const box = document.querySelector(arguments[0]);
    const b = box.getBoundingClientRect();
    const shown = [...box.querySelectorAll('.log-view__line')].filter((l) => l.getBoundingClientRect().bottom <= b.bottom - 4);
    return shown.slice(-4, -1).map((l, i) => { const r = l.getBoundingClientRect(); return { x: r.left + 40 + 20 * i, y: (r.top + r.bottom) / 2 }; });`, log);
  const drag = await x.hold(driver, points[0]);
  await drag.to(points[1]);
  await drag.to(points[2]);
  await moreLines(driver, log, 12);
  // The lines under the pointer's press and under it now, the button still held.
  const under = await driver.executeScript(`const lineAt = (p) => document.elementFromPoint(p.x, p.y)?.closest('.log-view__line')?.textContent ?? null;
    return [lineAt(arguments[0]), lineAt(arguments[1])];`, points[0], points[2]);
  drag.release();
  await moreLines(driver, log, 12);
  const selected = await driver.executeScript(`const s = document.getSelection();
    const lineOf = (node) => (node.nodeType === 1 ? node : node.parentElement).closest('.log-view__line')?.textContent ?? null;
    return { from: lineOf(s.anchorNode), to: lineOf(s.focusNode), text: s.toString() };`);
  assert.ok(under[0] !== null && under[1] !== null, `the drag's ends are not over lines of the log: ${JSON.stringify(points)}`);
  if (selected.from !== under[0] || selected.to !== under[1]) {
    faults.push(`a drag held over three lines selected ${selected.text.split("\n").length}: ${JSON.stringify(selected.text)}`);
  }
  const now = await driver.executeScript(LOG_NOW, log);
  if (now.end - now.top <= 24) faults.push("after the drag the log went back to its end");
  await driver.executeScript("document.getSelection().removeAllRanges();");
  await backToTheEnd(m, log, "the drag");
  assert.deepEqual(faults.filter((fault) => fault !== null), []);
}

// A machine for the test group whose npm is the fake `npm` script writes, on the install screen at
// 900 × 600: Codex CLI is missing, so the screen prepares its npm install.
const onInstallScreen = (npm) =>
  sharedByGroup(
    () => startMachine({ tools: { codex: { where: "nowhere" }, npm: { script: npm } } }),
    async (started) => {
      const { driver } = started;
      await runEnvironmentCheck(driver);
      await continuePastChecks(driver);
      await setWindowSize(driver, 900, 600);
      await waitForSettled(driver);
      started.x = focusedAppWindow(started.appPid());
    },
  );

describe("a scroll the user makes stands while an install streams its output", () => {
  const m = onInstallScreen(streamingNpm);

  test("Confirm and run pressed with the pointer: the focus the page moves draws no ring, also after Control+C", async () => {
    const { driver, x } = m;
    // The screen prepares the plan of a tool the checks asked for by itself.
    const codex = installCard("codex");
    await waitForCard(driver, "codex", "confirm");
    await waitForSettled(driver);
    const run = await driver.executeScript(
      `const b = document.querySelector(arguments[0]); b.scrollIntoView({ block: 'center' });
       const r = b.getBoundingClientRect(); return { x: (r.left + r.right) / 2, y: (r.top + r.bottom) / 2 };`,
      `${codex} [data-testid="install-run"]`,
    );
    await x.click(driver, run);
    await waitForCard(driver, "codex", "running");
    // The output streams on, so the page does not settle: the focus is looked at once the page has
    // moved it off the button that went and drawn two frames after that.
    await waitFor(driver, `const e = document.activeElement;
      return !!e && e !== document.body && e.isConnected && !e.matches('[data-testid="install-run"]');`, {
      message: "the page did not move the focus off Confirm and run",
    });
    await twoFrames(driver);
    let where = await driver.executeScript(RING_NOW);
    assert.ok(!where.ring, `the page moved the focus to ${where.on} after a click, and it draws a ring`);
    await pressReal(driver, x, "ctrl+c");
    await twoFrames(driver);
    where = await driver.executeScript(RING_NOW);
    assert.ok(!where.ring, `after Control+C ${where.on} draws a ring`);
  });

  test("the wheel and the scrollbar, with the focus on the output the install streams", async () => {
    const { driver } = m;
    // The focus is on the log box the output streams into, or near it in the card.
    await scrollsStand(m, `${installCard("codex")} [role="log"]`, "while the install streamed its output");
  });

  test("the wheel, keys and a held drag over the log it streams into: the log stays where the user took it", async () => {
    await logStaysWhereTaken(m, `${installCard("codex")} [role="log"]`);
  });

  test("the install ends once its output is let go", async () => {
    writeFileSync(join(m.tools.bin, "release"), "");
    await waitFor(m.driver, WORK_ENDED, { message: "the install did not end" });
  });
});

// The number of the last line the log box `arguments[0]` (a CSS selector) shows, and the line at the
// top of its view: its text and how far it stands below the view's top.
const CAPPED_LOG_NOW = `const box = document.querySelector(arguments[0]);
  const lines = [...box.querySelectorAll('.log-view__line')];
  const top = box.getBoundingClientRect().top + box.clientTop;
  const first = lines.find((line) => line.getBoundingClientRect().bottom > top);
  return { last: Number(lines.at(-1).textContent.match(/\\d+$/)[0]), top: first.textContent, at: first.getBoundingClientRect().top - top,
    hidden: box.querySelector('.log-view__truncated') !== null };`;

// Waits until the log box `log` past its cap has shown `count` more lines than now.
async function moreCappedLines(driver, log, count) {
  const { last } = await driver.executeScript(CAPPED_LOG_NOW, log);
  await waitFor(driver, `return Number(document.querySelector(arguments[0]).lastElementChild.textContent.match(/\\d+$/)[0]) >= arguments[1];`, {
    args: [log, last + count],
    message: "the log stopped growing",
  });
}

// Runs the prepared install of Codex CLI and waits until its log is past its cap, in view, with
// the focus.
async function runPastTheCap(driver) {
  const log = `${installCard("codex")} [role="log"]`;
  await waitForCard(driver, "codex", "confirm");
  await clickWhenEnabled(driver, `${installCard("codex")} [data-testid="install-run"]`, { fromPage: true });
  await waitForCard(driver, "codex", "running");
  await waitFor(driver, `const box = document.querySelector(arguments[0]); return !!box && box.querySelector('.log-view__truncated') !== null;`, {
    args: [log],
    message: "the log did not pass its cap",
  });
  await driver.executeScript(`const box = document.querySelector(arguments[0]); box.scrollIntoView({ block: 'center' }); box.focus({ preventScroll: true });`, log);
}

describe("a log past its cap stays where the user took it while it streams", () => {
  const m = onInstallScreen(pastItsCapNpm);
  const log = `${installCard("codex")} [role="log"]`;

  // Ends the install with the focus in its log: the same box keeps the focus, still shown.
  async function endsWithTheFocusInTheLog(driver, release, phase) {
    await driver.executeScript(`window.__qoLog = document.querySelector(arguments[0]); window.__qoLog.focus({ preventScroll: true });`, log);
    writeFileSync(join(m.tools.bin, release), "");
    await waitForCard(driver, "codex", phase);
    await waitForSettled(driver);
    const focus = await driver.executeScript(`${DESCRIBE}
      return { on: describe(document.activeElement), same: document.activeElement === window.__qoLog, shown: window.__qoLog.isConnected && window.__qoLog.getClientRects().length > 0 };`);
    assert.ok(focus.same && focus.shown, `the install ended ${phase} and the focus went from the log to ${focus.on}`);
  }

  test("the wheel and a held drag: the line at the top and the selection stay; the focus stays in the log as the install fails", async () => {
    const { driver, x } = m;
    await runPastTheCap(driver);
    await moreCappedLines(driver, log, 10);
    // Three notches up: once the scroll is done (lines came meanwhile), the line at the top stays
    // while more lines come and old ones are dropped above it.
    const middle = await driver.executeScript(LOG_POINT, log, 0.5, 100);
    await x.wheel(driver, middle, -3);
    await moreCappedLines(driver, log, 20);
    const taken = await driver.executeScript(CAPPED_LOG_NOW, log);
    await moreCappedLines(driver, log, 40);
    const later = await driver.executeScript(CAPPED_LOG_NOW, log);
    const faults = [];
    if (later.top !== taken.top || Math.abs(later.at - taken.at) > 1) {
      faults.push(`the line at the top went from "${taken.top}" at ${taken.at} px to "${later.top}" at ${later.at} px`);
    }
    // A drag over three lines near the box's foot, held while lines come.
    const points = await driver.executeScript(`const box = document.querySelector(arguments[0]);
      const b = box.getBoundingClientRect();
      const shown = [...box.querySelectorAll('.log-view__line')].filter((l) => l.getBoundingClientRect().bottom <= b.bottom - 4);
      return shown.slice(-4, -1).map((l, i) => { const r = l.getBoundingClientRect(); return { x: r.left + 40 + 20 * i, y: (r.top + r.bottom) / 2, text: l.textContent }; });`, log);
    const drag = await x.hold(driver, points[0]);
    await drag.to(points[1]);
    await drag.to(points[2]);
    await moreCappedLines(driver, log, 30);
    drag.release();
    await moreCappedLines(driver, log, 10);
    // The selection runs from the line pressed to the line the button was let go over.
    const selected = await driver.executeScript(`const s = document.getSelection();
      const lineOf = (node) => (node.nodeType === 1 ? node : node.parentElement).closest('.log-view__line')?.textContent ?? null;
      return { from: lineOf(s.anchorNode), to: lineOf(s.focusNode), lines: s.toString().split('\\n').filter(Boolean).length };`);
    if (selected.from !== points[0].text || selected.to !== points[2].text || selected.lines !== 3) {
      faults.push(`a drag from "${points[0].text}" to "${points[2].text}" selected ${selected.lines} lines, from "${selected.from}" to "${selected.to}"`);
    }
    await driver.executeScript("document.getSelection().removeAllRanges();");
    assert.deepEqual(faults, []);
    await endsWithTheFocusInTheLog(driver, "release-1", "failed");
  });

  test("the focus stays in the log as the next install ends well", async () => {
    const { driver } = m;
    await clickWhenEnabled(driver, `${installCard("codex")} [data-testid="install-retry"]`, { fromPage: true });
    await runPastTheCap(driver);
    await endsWithTheFocusInTheLog(driver, "release-2", "done");
  });
});

// Notes from now on, in window.__qoLogDown, whether the log box `arguments[0]` (a CSS selector) was
// scrolled towards its end: a log held past its cap moves only up by itself, as lines are dropped.
const NOTE_LOG_DOWN = `const box = document.querySelector(arguments[0]);
  window.__qoLogDown = false;
  window.__qoLogLast = box.scrollTop;
  if (window.__qoLogDownNoted !== box) {
    window.__qoLogDownNoted = box;
    box.addEventListener('scroll', () => {
      if (box.scrollTop > window.__qoLogLast) window.__qoLogDown = true;
      window.__qoLogLast = box.scrollTop;
    });
  }`;

// Waits until the log box `log` past its cap follows its end: at its end after more lines came.
async function followingPastTheCap(driver, log, what) {
  await moreCappedLines(driver, log, 3);
  const state = `const box = document.querySelector(arguments[0]);
    return { gap: box.scrollHeight - box.clientHeight - box.scrollTop, top: box.scrollTop, height: box.scrollHeight, client: box.clientHeight };`;
  await waitFor(driver, `const box = document.querySelector(arguments[0]);
    return box.scrollHeight - box.clientHeight - box.scrollTop <= 1;`, { args: [log], message: `${what}: the log does not follow its end` }).catch(async (error) => {
    throw new Error(`${error.message}: ${JSON.stringify(await driver.executeScript(state, log))}`);
  });
}

describe("a log that streams fast follows its end again once the user takes it there", () => {
  const m = onInstallScreen(fastPastItsCapNpm);
  const log = `${installCard("codex")} [role="log"]`;

  test("the thumb dragged past the foot of its track and let go while lines come", async () => {
    const { driver, x } = m;
    await runPastTheCap(driver);
    await followingPastTheCap(driver, log, "at the start");

    // Taken by three notches of the wheel towards its start: it stays off its end while lines come.
    const what = "the thumb dragged past the foot of its track";
    await driver.executeScript(NOTE_LOG_TOPS, log);
    await x.wheel(driver, await driver.executeScript(LOG_POINT, log, 0.5, 100), -3);
    await waitFor(driver, "return window.__qoLogWheels >= 3;", { message: "the log had no wheel" });
    await moreCappedLines(driver, log, 12);
    assert.equal(await takenFault(driver, log, "three notches up"), null);
    // The thumb, a few lines from the end, stands at the foot of the track: pressed there, moved
    // 80 px below the box and held while lines come, then let go.
    const foot = await driver.executeScript(`const b = document.querySelector(arguments[0]).getBoundingClientRect();
      return { x: b.right - 6, y: b.bottom - 8, below: b.bottom + 80 };`, log);
    await driver.executeScript(NOTE_LOG_DOWN, log);
    const drag = await x.hold(driver, foot);
    await drag.to({ x: foot.x, y: foot.below });
    await moreCappedLines(driver, log, 40);
    drag.release();
    const drawn = await driver.executeScript(`return { down: window.__qoLogDown, selected: document.getSelection().toString() };`);
    assert.ok(drawn.down && drawn.selected === "", `${what}: the press did not move the thumb (${JSON.stringify(drawn)})`);
    await followingPastTheCap(driver, log, what);
  });

  test("the install ends once its output is let go", async () => {
    writeFileSync(join(m.tools.bin, "release"), "");
    await waitFor(m.driver, WORK_ENDED, { message: "the install did not end" });
  });
});

describe("a scroll the user makes stands while a download's progress changes", () => {
  const m = sharedByGroup(
    () => startInstallerMachine({ indexFailures: 0, ccCorrupt: false }),
    async (started) => {
      const { driver } = started;
      await runEnvironmentCheck(driver);
      await continuePastChecks(driver);
      await waitForCard(driver, "node", "release");
      await setWindowSize(driver, 900, 600);
      await waitForSettled(driver);
      started.x = focusedAppWindow(started.appPid());
    },
  );

  test("the wheel and the scrollbar, with the focus on the download's card", async () => {
    const { driver, x } = m;
    m.state.nodeTrickle = gate();
    await driver.executeScript(`document.querySelector(arguments[0]).focus();`, `${installCard("node")} [data-testid="install-download"]`);
    await pressReal(driver, x, "Return");
    await waitForCard(driver, "node", "downloading");
    await waitFor(driver, `const d = document.querySelector(arguments[0]); return !!d && !/^0 B/.test(d.textContent);`, {
      args: [`${installCard("node")} .progress__detail`],
      message: "the download showed no progress",
    });
    await scrollsStand(m, `${installCard("node")} [data-testid="download-progress"]`, "while the download's progress changed");
    m.state.nodeTrickle.open();
    await waitFor(driver, WORK_ENDED, { message: "the download did not end" });
  });
});

// Where the focus is, whether the pressed button (noted by FOCUS_BUTTON) has it while it is still
// drawn, and the control a Tab (`arguments[0]` 1) or Shift+Tab (-1) leads to from there, noted as
// window.__qoWanted: the next one the keyboard reaches in the document's order (of a group of
// radio buttons only the checked one).
const NEXT_STOP = `${DESCRIBE}
  const e = document.activeElement;
  const pressed = window.__qoPressed;
  const drawn = (x) => x.getClientRects().length > 0 && !x.closest('[hidden], [inert]');
  const tabbable = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';
  const stops = [...document.querySelectorAll(tabbable)].filter((x) => x.tabIndex >= 0 && drawn(x) &&
    !(x.type === 'radio' && x.name && !x.checked && document.querySelector('input[type="radio"][name="' + x.name + '"]:checked')));
  const follows = (x) => x !== e && (e.contains(x) || (e.compareDocumentPosition(x) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0);
  const precedes = (x) => !x.contains(e) && (e.compareDocumentPosition(x) & Node.DOCUMENT_POSITION_PRECEDING) !== 0;
  window.__qoWanted = arguments[0] > 0 ? stops.find(follows) : stops.filter(precedes).at(-1);
  return {
    on: describe(e),
    pressedThere: !!pressed && pressed.isConnected && drawn(pressed),
    onPressed: e === pressed,
    wanted: describe(window.__qoWanted),
  };`;

// While the work of a press goes on (see duringEachPress), presses Tab or Shift+Tab (in turns)
// once: the pressed button keeps the focus while it is busy, the key moves it to the next control
// the keyboard reaches, and once the work has ended the focus is still there (unless the work
// opened a dialog, which takes it).
function tabDuringWork(m) {
  const { driver, x } = m;
  let turn = 0;
  return async (name) => {
    const [key, direction] = turn++ % 2 === 0 ? ["Tab", 1] : ["shift+Tab", -1];
    const before = await driver.executeScript(NEXT_STOP, direction);
    if (before.pressedThere) assert.ok(before.onPressed, `${name}: while its work went on the focus was on ${before.on}, not on the pressed button`);
    await pressReal(driver, x, key);
    await waitForSettled(driver, 30000, { exceptHeld: true });
    const moved = await driver.executeScript(`${DESCRIBE}
      window.__qoMoved = document.activeElement;
      return { on: describe(document.activeElement), onWanted: document.activeElement === window.__qoWanted };`);
    assert.ok(moved.onWanted, `${name}: ${key} from ${before.on} while its work went on put the focus on ${moved.on}, not on ${before.wanted}`);
    return async () => {
      // A dialog the work opened takes the focus, as every dialog does.
      const after = await driver.executeScript(`${DESCRIBE}
        return { on: describe(document.activeElement), stays: document.activeElement === window.__qoMoved,
          there: window.__qoMoved.isConnected, dialog: !!document.querySelector('[role="dialog"]') };`);
      if (after.there && !after.dialog) assert.ok(after.stays, `${name}: once its work ended the focus went from ${moved.on} to ${after.on}`);
    };
  };
}

describe("Tab and Shift+Tab while a press's work goes on", () => {
  const m = sharedByGroup(startPressesMachine, async (started) => {
    await runEnvironmentCheck(started.driver);
    await waitForSettled(started.driver);
    started.x = focusedAppWindow(started.appPid());
  });

  test("every button of the environment check, the install, configure and verify screens", async () => {
    const worked = await duringEveryScreensPresses(m, tabDuringWork(m));
    console.log(`a key was pressed during the work of: ${worked.join(", ")}`);
    for (const name of ["env-check-recheck-all", "fix-rerun", "env-check-diagnose", "install-prepare", "model-fetch", "connectivity-test", "verify-run"]) {
      assert.ok(worked.includes(name), `no key was pressed during the work of ${name}`);
    }
  });
});

describe("the view while a press's work folds and unfolds the screen", () => {
  // Codex is missing: the checks fail (with a diagnosis to offer) and its card can be skipped.
  const m = sharedByGroup(
    () => startMachine({ tools: { codex: { where: "nowhere" } } }),
    async (started) => {
      await runEnvironmentCheck(started.driver);
      await setWindowSize(started.driver, 900, 600);
      await waitForSettled(started.driver);
      started.x = focusedAppWindow(started.appPid());
    },
  );

  test("Re-check everything pressed at the foot of the screen: the view and the button stay while the checks run", async () => {
    const { driver, x } = m;
    await driver.executeScript(`const main = document.querySelector('[data-testid="main-area"]');
      main.scrollTop = main.scrollHeight;
      document.querySelector('[data-testid="env-check-recheck-all"]').focus();`);
    await waitForSettled(driver);
    await recordStates(driver, "view", `const main = document.querySelector('[data-testid="main-area"]');
      const button = document.querySelector('[data-testid="env-check-recheck-all"]');
      return [main.scrollTop, Math.round(button.getBoundingClientRect().top),
        document.querySelector('[data-testid="env-check-step"]').getAttribute('data-phase')];`);
    await pressReal(driver, x, "Return");
    await waitFor(driver, `const states = window.__qoStates.view;
      return states.some(([, , phase]) => phase === 'running') && states.at(-1)[2] === 'done';`, { message: "the run did not start and end" });
    await waitForSettled(driver);
    const states = await recordedStates(driver, "view");
    const [top, at] = states[0];
    const moved = states.filter(([scroll, button]) => scroll !== top || button !== at);
    assert.deepEqual(moved, [], `the view or the button moved from ${JSON.stringify(states[0])}`);
  });

  test("Skip on the last install card, clicked at the foot of the screen: the view stays", async () => {
    const { driver, x } = m;
    await continuePastChecks(driver);
    await waitForSettled(driver);
    const skip = await driver.executeScript(`const main = document.querySelector('[data-testid="main-area"]');
      const skips = document.querySelectorAll('[data-testid="install-skip"]');
      const last = skips[skips.length - 1];
      main.scrollTop = main.scrollHeight;
      const r = last.getBoundingClientRect();
      return { x: (r.left + r.right) / 2, y: (r.top + r.bottom) / 2, scrolls: main.scrollHeight > main.clientHeight };`);
    assert.ok(skip.scrolls, "the install screen does not scroll at this size");
    await waitForSettled(driver);
    await recordStates(driver, "install-view", `return document.querySelector('[data-testid="main-area"]').scrollTop;`);
    await x.click(driver, skip);
    await waitForTestId(driver, "install-unskip");
    await waitForSettled(driver);
    const tops = await recordedStates(driver, "install-view");
    assert.deepEqual(tops, [tops[0]], `the view moved: ${tops.join(" → ")}`);
  });

  test("the config.toml area shows its whole text, also a longer one: the wheel over it scrolls the screen", async () => {
    const { driver, x } = m;
    await skipInstallsToConfigure(driver);
    await waitFor(driver, `return document.querySelector('[data-testid="config-text"]').value.endsWith('\\n');`, {
      message: "no config.toml text ending with a line end came",
    });
    for (const more of ["", "# a note of my own\n".repeat(5)]) {
      if (more !== "") {
        await driver.executeScript(`const field = document.querySelector('[data-testid="config-text"]');
          Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(field, field.value + arguments[0]);
          field.dispatchEvent(new Event('input', { bubbles: true }));`, more);
      }
      await waitForSettled(driver);
      const area = await driver.executeScript(`const field = document.querySelector('[data-testid="config-text"]');
        field.scrollIntoView({ block: 'center' });
        const r = field.getBoundingClientRect();
        return { x: (r.left + r.right) / 2, y: (r.top + r.bottom) / 2, rows: field.rows, lines: field.value.split('\\n').length,
          scrolls: field.scrollHeight > field.clientHeight };`);
      assert.ok(!area.scrolls, `the config.toml area of ${area.lines} lines (${area.rows} rows) scrolls`);
      await driver.executeScript(NOTE_TOPS);
      await x.wheel(driver, area, 1);
      await waitFor(driver, "return window.__qoTops.length > 1;", { message: "the wheel over the config.toml area did not scroll the screen" });
    }
  });
});
