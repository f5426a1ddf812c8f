// The focus ring and the boxes that scroll, by the keyboard alone, in the real window: each kind
// of control the keyboard reaches (button, link, a link in a line of text, check box, radio button
// moved by an arrow key, text field, tab, a box that scrolls, a help topic) draws its ring on every
// side when reached with real keys, standing out at least 3:1 from what is drawn beside it, in the
// light and the dark scheme; every button busy with the work its press started keeps that ring;
// and every box whose content runs past its edge (the main area, the help panel's topics and page,
// the config.toml apply dialog's preview) is reached by Tab and scrolled by Down.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { Key } from "../../harness/session.mjs";
import { sharedByGroup } from "../lib/group.mjs";
import { pressKey, tabUntil } from "../lib/keys.mjs";
import { focusRing, transitionsDone } from "../lib/layout.mjs";
import { startMachine } from "../lib/machine.mjs";
import { setHelp, waitFor, waitForNoDialog, waitForTestId } from "../lib/page.mjs";
import { baseOf, duringEveryScreensPresses, startPressesMachine } from "../lib/presses.mjs";
import { passingAnswers, waitForSettled } from "../lib/record.mjs";
import { continuePastChecks, runEnvironmentCheck, skipInstallsToConfigure } from "../lib/walks.mjs";
import { focusedAppWindow } from "../lib/xinput.mjs";

// The kind of control the focus is on, or null for none of those looked at.
const KIND = `
  const e = document.activeElement;
  if (!e || e === document.body) return null;
  if (e.matches('.section-tree__item')) return 'help topic';
  if (e.matches('[role="tab"]')) return 'tab';
  if (e.matches('input[type="radio"]')) return 'radio';
  if (e.matches('input[type="checkbox"]')) return 'check box';
  if (e.matches('input:not([type]), input[type="text"], input[type="search"], input[type="password"], textarea')) return 'text field';
  if (e.matches('p .help-link, p .ext-link, p .doc-link')) return 'link in a line of text';
  if (e.matches('.ext-link, .help-link, .doc-link')) return 'link';
  if (e.matches('[data-scroll-stop], [role="log"]')) return 'scroll box';
  if (e.matches('button')) return 'button';
  return null;`;

// The least contrast of a ring's sides against what is beside them, as text.
const contrastText = (ring) =>
  ring.colour === null ? "none" : `${Math.min(...Object.values(ring.sides).map((side) => side.contrast)).toFixed(2)}:1`;

// Notes the ring of the focused control under its kind: `rings` maps a kind to the faults of the
// controls of that kind looked at (none when each draws its ring on every side).
async function noteRing(driver, rings, kind, shot) {
  const ring = await focusRing(driver, `focus-ring-${shot}`);
  console.log(`${kind}: ${ring.on}, ring ${contrastText(ring)}`);
  const faults = [];
  if (ring.colour === null) faults.push(`${ring.on} draws no ring`);
  for (const [side, { drawn, seen, contrast }] of Object.entries(ring.sides)) {
    if (!drawn) faults.push(`${ring.on}: no ring on its ${side} side (${seen} drawn there)`);
    else if (contrast < 3) faults.push(`${ring.on}: its ring's ${side} side stands out ${contrast.toFixed(2)}:1 from what is beside it`);
  }
  rings.set(kind, [...(rings.get(kind) ?? []), ...faults]);
}

// Presses Tab `presses` times, noting the ring of the first control of each kind not seen yet.
async function ringsAlongTab(driver, rings, presses, shot) {
  for (let i = 0; i < presses; i += 1) {
    await pressKey(driver, Key.TAB);
    const kind = await driver.executeScript(KIND);
    if (kind !== null && !rings.has(kind)) await noteRing(driver, rings, kind, `${shot}-${kind.replace(" ", "-")}`);
  }
}

// The boxes on show whose content runs past their edge (with a dialog open, those in it and beside
// it), each marked with `data-qo-box` = its number; answers their descriptions.
const MARK_SCROLLING_BOXES = `
  for (const old of document.querySelectorAll('[data-qo-box]')) old.removeAttribute('data-qo-box');
  const found = [];
  const dialog = document.querySelector('[role="dialog"]');
  for (const e of document.querySelectorAll('body *')) {
    if (dialog && !dialog.contains(e) && !e.closest('[data-beside-dialog]')) continue;
    const s = getComputedStyle(e);
    const scrolls = (o) => o === 'auto' || o === 'scroll';
    const down = scrolls(s.overflowY) && e.scrollHeight > e.clientHeight + 1;
    const across = scrolls(s.overflowX) && e.scrollWidth > e.clientWidth + 1;
    if ((!down && !across) || e.getClientRects().length === 0 || e.closest('[hidden], [inert]')) continue;
    e.setAttribute('data-qo-box', String(found.length));
    found.push({ down, field: e.matches('textarea'), name: e.tagName.toLowerCase() + '.' + String(e.className).split(' ')[0] +
      (e.getAttribute('data-testid') ? '[' + e.getAttribute('data-testid') + ']' : '') });
  }
  return found;`;

// The box the focus is in whose scrolling is to be tried: the focus is on it (a text area too), or
// on a control inside it that leaves the arrow keys to scrolling (not a field or a choice); null
// otherwise.
const FOCUSED_BOX = `
  const e = document.activeElement;
  if (!e || (e.matches('input, textarea, select') && !e.matches('[data-qo-box]'))) return null;
  const box = e.closest('[data-qo-box]');
  return box ? Number(box.getAttribute('data-qo-box')) : null;`;

// Every box that scrolls now is reached by Tab, and Down (Right for a box that scrolls only
// sideways; Page Down in a text area, whose Down moves the caret, or End from the start of its
// longest line in one that scrolls only sideways) scrolls it from its start; a box that takes the
// focus itself goes to its end with End, back with Home and on with Page Down. Answers the faults.
async function everyScrollingBoxReached(driver, where) {
  const boxes = await driver.executeScript(MARK_SCROLLING_BOXES);
  assert.ok(boxes.length > 0, `nothing scrolls ${where}`);
  const tried = new Set();
  for (let presses = 0; presses < 200 && tried.size < boxes.length; presses += 1) {
    await pressKey(driver, Key.TAB);
    const index = await driver.executeScript(FOCUSED_BOX);
    if (index === null || tried.has(index)) continue;
    tried.add(index);
    const { down, field, name } = boxes[index];
    const position = down ? "scrollTop" : "scrollLeft";
    const [key, keyName] = field ? (down ? [Key.PAGE_DOWN, "Page Down"] : [Key.END, "End"]) : down ? [Key.ARROW_DOWN, "Down"] : [Key.ARROW_RIGHT, "Right"];
    await driver.executeScript(`const box = document.querySelector('[data-qo-box="${index}"]');
      box.${position} = 0;
      if (box.setSelectionRange) {
        const lines = box.value.split('\\n');
        const longest = lines.reduce((at, line, i) => (line.length > lines[at].length ? i : at), 0);
        const start = ${down} ? 0 : lines.slice(0, longest).reduce((sum, line) => sum + line.length + 1, 0);
        box.setSelectionRange(start, start);
      }`);
    await pressKey(driver, key);
    await waitFor(driver, `return document.querySelector('[data-qo-box="${index}"]').${position} > 0;`, {
      message: `${keyName} did not scroll ${name} ${where}`,
    });
    // A box that takes the focus itself: End, Home and Page Down too.
    if (down && !field && (await driver.executeScript(`return document.activeElement.matches('[data-qo-box="${index}"]');`))) {
      for (const [further, furtherName, reached] of [
        [Key.END, "End", "box.scrollTop >= box.scrollHeight - box.clientHeight - 1"],
        [Key.HOME, "Home", "box.scrollTop === 0"],
        [Key.PAGE_DOWN, "Page Down", "box.scrollTop > 0"],
      ]) {
        await pressKey(driver, further);
        await waitFor(driver, `const box = document.querySelector('[data-qo-box="${index}"]'); return ${reached};`, {
          message: `${furtherName} did not scroll ${name} ${where}`,
        });
      }
    }
  }
  console.log(`boxes that scroll ${where}: ${boxes.map((box) => box.name).join(", ")}`);
  return boxes.filter((_, index) => !tried.has(index)).map((box) => `Tab does not reach ${box.name} ${where}`);
}

// A config.toml text longer than the apply dialog's preview shows, typed in at its end.
async function lengthenConfigText(driver) {
  await driver.executeScript(`
    const field = document.querySelector('[data-testid="config-text"]');
    const lines = Array.from({ length: 30 }, (_, i) => '# a note of my own, line ' + i).join('\\n');
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(field, field.value + lines + '\\n');
    field.dispatchEvent(new Event('input', { bubbles: true }));`);
}

// Every kind of control the keyboard reaches, from the finished environment check on, draws its ring
// on every side, standing out 3:1 from what is beside it.
async function everyKindDrawsItsRing(driver, scheme) {
  const rings = new Map();
  // The header's link and buttons, the step list, the checks' help link, buttons and check box.
  await driver.executeScript(`document.activeElement?.blur();`);
  await ringsAlongTab(driver, rings, 80, "checks");
  // The help panel: its close, search field and topics.
  await setHelp(driver, true);
  await waitForSettled(driver);
  assert.ok(await tabUntil(driver, `return document.activeElement?.getAttribute('data-testid') === 'help-close';`), "Tab did not reach help");
  await ringsAlongTab(driver, rings, 5, "help");
  await setHelp(driver, false);

  await continuePastChecks(driver);
  await skipInstallsToConfigure(driver);
  await waitForSettled(driver);
  // The tool tabs, one moved to by an arrow key; the branch radio buttons, moved by an arrow key.
  await driver.executeScript(`document.querySelector('[data-testid="configure-tab-codex"]').focus();`);
  await pressKey(driver, Key.ARROW_RIGHT);
  await waitFor(driver, `return document.activeElement?.getAttribute('role') === 'tab' && document.activeElement.getAttribute('data-testid') !== 'configure-tab-codex';`);
  await noteRing(driver, rings, "tab", "tab-after-arrow");
  await pressKey(driver, Key.ARROW_LEFT);
  await waitForTestId(driver, "branch-chatgpt_login");
  assert.ok(await tabUntil(driver, `return document.activeElement?.getAttribute('type') === 'radio';`), "Tab did not reach a radio button");
  await pressKey(driver, Key.ARROW_LEFT);
  await waitFor(driver, `return document.activeElement?.getAttribute('data-testid') === 'branch-chatgpt_login';`, {
    message: "the arrow key did not move to the other radio button",
  });
  await waitForSettled(driver);
  await noteRing(driver, rings, "radio", "radio-after-arrow");
  // The key's text field.
  assert.ok(await tabUntil(driver, `return document.activeElement?.getAttribute('data-testid') === 'api-key-input';`), "Tab did not reach the key");
  await noteRing(driver, rings, "text field", "text-field");
  await pressKey(driver, "sk-focus-ring-key");
  // The apply dialog's preview of a long text.
  await lengthenConfigText(driver);
  await waitFor(driver, `const b = document.querySelector('[data-testid="config-apply-button"]'); return b && !b.disabled;`);
  await driver.executeScript(`document.querySelector('[data-testid="config-apply-button"]').focus();`);
  await pressKey(driver, Key.RETURN);
  await waitForTestId(driver, "config-apply-dialog");
  await waitForSettled(driver);
  assert.ok(await tabUntil(driver, `return document.activeElement?.getAttribute('data-testid') === 'config-apply-preview';`, { limit: 20 }), "Tab did not reach the preview");
  await noteRing(driver, rings, "scroll box", "preview");
  await pressKey(driver, Key.ESCAPE);
  await waitForNoDialog(driver);

  const kinds = ["button", "link", "link in a line of text", "check box", "radio", "text field", "tab", "scroll box", "help topic"];
  assert.deepEqual(kinds.filter((kind) => !rings.has(kind)), [], `kinds of control never reached (${scheme})`);
  assert.deepEqual([...rings.values()].flat(), [], `rings in the ${scheme} scheme`);
}

// Codex is missing: the checks fail, so the environment check offers its "continue anyway".
const startChecked = (env = {}) =>
  sharedByGroup(
    () => startMachine({ tools: { codex: { where: "nowhere" } }, env }),
    async ({ driver }) => {
      await runEnvironmentCheck(driver);
      await waitForSettled(driver);
    },
  );

describe("the focus ring and the boxes that scroll", () => {
  const m = startChecked();

  test("every kind of control the keyboard reaches draws its ring", () => everyKindDrawsItsRing(m.driver, "light"));

  test("Tab reaches every box that scrolls, and Down scrolls it", async () => {
    const { driver } = m;
    await setHelp(driver, true);
    await waitForSettled(driver);
    const faults = await everyScrollingBoxReached(driver, "on the configure screen with help");
    // The apply dialog of a long text, with help beside it.
    await lengthenConfigText(driver);
    await driver.executeScript(`document.querySelector('[data-testid="config-apply-button"]').focus();`);
    await pressKey(driver, Key.RETURN);
    await waitForTestId(driver, "config-apply-dialog");
    await waitForSettled(driver);
    faults.push(...(await everyScrollingBoxReached(driver, "in the apply dialog with help")));
    await pressKey(driver, Key.ESCAPE);
    assert.deepEqual(faults, []);
  });
});

describe("the focus ring in the dark scheme", () => {
  const m = startChecked({ GTK_THEME: "Adwaita:dark" });

  test("every kind of control the keyboard reaches draws its ring", async () => {
    assert.ok(await m.driver.executeScript(`return matchMedia('(prefers-color-scheme: dark)').matches;`), "the page is not dark");
    await everyKindDrawsItsRing(m.driver, "dark");
  });
});

describe("a busy button keeps its ring", () => {
  const m = sharedByGroup(startPressesMachine, async (started) => {
    await runEnvironmentCheck(started.driver);
    await waitForSettled(started.driver);
    started.x = focusedAppWindow(started.appPid());
  });

  test("every button of the environment check, install, configure and verify screens, while its work goes on", async () => {
    const { driver } = m;
    const faults = [];
    const measured = [];
    // While the work goes on: the pressed button, busy with the focus, draws its whole ring at 3:1.
    const during = async (name) => {
      const busy = await driver.executeScript(`const b = window.__qoPressed;
        return document.activeElement === b && (b.getAttribute('aria-busy') === 'true' || b.getAttribute('aria-disabled') === 'true');`);
      if (!busy) return null;
      await transitionsDone(driver);
      // The picture asks the shell where the window is: that message is not held.
      const ring = await passingAnswers(driver, () => focusRing(driver, `busy-ring-${measured.length}`));
      measured.push(`${baseOf(name)} ${contrastText(ring)}`);
      if (ring.colour === null) faults.push(`${name}: busy, it draws no ring`);
      for (const [side, { drawn, seen, contrast }] of Object.entries(ring.sides)) {
        if (!drawn) faults.push(`${name}: busy, no ring on its ${side} side (${seen} drawn there)`);
        else if (contrast < 3) faults.push(`${name}: busy, its ring's ${side} side stands out ${contrast.toFixed(2)}:1 from what is beside it`);
      }
      return null;
    };
    await duringEveryScreensPresses(m, during);
    console.log(`busy buttons whose ring was measured: ${measured.join(", ")}`);
    for (const name of ["env-check-recheck-all", "install-run", "model-fetch", "connectivity-test", "verify-run", "report-export"]) {
      assert.ok(measured.some((entry) => entry.startsWith(`${name} `)), `the ring of ${name} was never measured busy`);
    }
    assert.deepEqual(faults, []);
  });
});
