// The text fields of the configure and verify screens, edited as a user edits them: the machine
// whose company gateway is a loopback HTTPS server the fields' addresses point at, a field's value
// and selection, and where a character of what a field draws lies on the screen.
import { DRAWN_PIECES, DRAWS_OWN_TEXT } from "./drawn.mjs";
import { startMachine } from "./machine.mjs";
import { waitFor } from "./page.mjs";
import { walkToConfigure } from "./walks.mjs";
import { focusedAppWindow } from "./xinput.mjs";
import { Key } from "../../harness/session.mjs";

export const BASE_URL = '[data-testid="value-base-url-input"]';
export const CONFIG_TEXT = '[data-testid="config-text"]';
export const VERIFY_BASE_URL = '[data-testid="verify-card-codex"] [data-testid="verify-base-url"]';

export const startEditingMachine = () =>
  startMachine({
    server: "https",
    settings: (doc, gateway) => {
      doc.gateway.baseUrl = `${gateway.url}v1`;
    },
  });

// The window reached the configure screen, and what the test needs of it: real input to the window
// and the gateway's host and port.
export async function reachConfigure(m) {
  await walkToConfigure(m.driver);
  m.x = focusedAppWindow(m.appPid());
  m.hostPort = new URL(m.server.url).host;
}

export const FIELD = `const field = document.querySelector(arguments[0]);`;

// The field's value, once it differs from `before` (or at once without `before`).
export const valueOf = (driver, selector) => driver.executeScript(`${FIELD} return field.value;`, selector);
export const waitForValue = (driver, selector, wanted) =>
  waitFor(driver, `${FIELD} return field.value === arguments[1];`, {
    args: [selector, wanted],
    message: `the field never held ${JSON.stringify(wanted)}`,
  }).catch(async (error) => {
    error.message += `; it holds ${JSON.stringify(await valueOf(driver, selector))}`;
    throw error;
  });

// The field's selection, [start, end].
export const selectionOf = (driver, selector) =>
  driver.executeScript(`${FIELD} return [field.selectionStart, field.selectionEnd];`, selector);

// Waits until the field has the focus.
export const waitForFocus = (driver, selector) =>
  waitFor(driver, `${FIELD} return document.activeElement === field;`, { args: [selector] });

// Leaves the field with a real Tab and waits until the focus is elsewhere.
export async function leaveWithTab(m, selector) {
  m.x.keys("Tab");
  await waitFor(m.driver, `${FIELD} return document.activeElement !== field;`, { args: [selector] });
}

// Makes the earlier edit of an address field: its whole text replaced by `address`, typed.
export async function typeAddress(m, selector, address) {
  const field = m.driver.findElement({ css: selector });
  await field.click();
  const before = await valueOf(m.driver, selector);
  await field.sendKeys(Key.chord(Key.CONTROL, "a"));
  await field.sendKeys(address);
  await waitForValue(m.driver, selector, address);
  return before;
}

// The box of the character `at` of the text the field draws, in CSS pixels from the viewport's
// corner ({left, right, top, bottom}), with the field first scrolled into the middle of the view
// (`scroll` false leaves the page as it is). A field that draws its own text must be a single-line
// one: its character is measured on a copy of its text in the same font and padding.
export const drawnCharacterBox = (driver, selector, at, { scroll = true } = {}) =>
  driver.executeScript(
    `${FIELD}
     ${DRAWS_OWN_TEXT}
     ${DRAWN_PIECES}
     if (arguments[2]) field.scrollIntoView({ block: 'center' });
     const at = arguments[1];
     let rect = null;
     if (!drawsOwnText(field)) {
       let left = at;
       for (const piece of drawnPieces(field)) {
         if (left < piece.text.length) {
           if (piece.node.nodeType === Node.TEXT_NODE) {
             const range = document.createRange();
             range.setStart(piece.node, left);
             range.setEnd(piece.node, left + 1);
             rect = range.getBoundingClientRect();
           } else {
             const box = piece.node.getBoundingClientRect();
             const width = box.width / piece.text.length;
             rect = { left: box.left + width * left, width, top: box.top, height: box.height };
           }
           break;
         }
         left -= piece.text.length;
       }
     } else {
       const probe = document.createElement('span');
       const style = getComputedStyle(field);
       probe.style.cssText = 'position: fixed; white-space: pre; visibility: hidden;';
       probe.style.font = style.font;
       probe.textContent = field.value.slice(0, at + 1);
       document.body.append(probe);
       const box = field.getBoundingClientRect();
       const end = probe.getBoundingClientRect().width;
       probe.textContent = field.value.slice(0, at);
       const start = probe.getBoundingClientRect().width;
       probe.remove();
       const left = box.left + field.clientLeft + parseFloat(style.paddingLeft) - field.scrollLeft;
       rect = { left: left + start, width: end - start, top: box.top, height: box.height };
     }
     return rect && { left: rect.left, right: rect.left + rect.width, top: rect.top, bottom: rect.top + rect.height };`,
    selector,
    at,
    scroll,
  );

// A point a `fraction` of the way across a character's box, half way down it.
export const pointIn = (box, fraction) => ({ x: box.left + (box.right - box.left) * fraction, y: (box.top + box.bottom) / 2 });

// Runs `action`, real presses of the pointer, and waits until the page has had `releases` more
// releases of its button: what the presses select is then settled.
export async function pressed(m, releases, action) {
  const before = await m.driver.executeScript(
    `if (!window.__qoReleases) {
       window.__qoReleases = { count: 0 };
       window.addEventListener('mouseup', () => { window.__qoReleases.count += 1; }, true);
     }
     return window.__qoReleases.count;`,
  );
  await action();
  await waitFor(m.driver, `return window.__qoReleases.count >= arguments[0];`, {
    args: [before + releases],
    message: `the page never had ${releases} releases of the pointer's button`,
  });
}

// Once two frames have been drawn, the field's horizontal scroll and its selection.
export const scrollAndSelectionOf = (driver, selector) =>
  driver.executeAsyncScript(
    `${FIELD}
     const done = arguments[arguments.length - 1];
     requestAnimationFrame(() => requestAnimationFrame(() => done([field.scrollLeft, field.selectionStart, field.selectionEnd])));`,
    selector,
  );
