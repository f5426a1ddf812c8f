// Editing the text fields of the real window with real key presses and clicks (XTest): the undo
// and redo keys, and a click back into a field that draws an address's password masked. The
// company gateway is a loopback HTTPS server; the fields' addresses point at it.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { sharedByGroup } from "../lib/group.mjs";
import { drawnText } from "../lib/drawn.mjs";
import {
  BASE_URL,
  CONFIG_TEXT,
  FIELD,
  VERIFY_BASE_URL,
  drawnCharacterBox,
  leaveWithTab,
  pointIn,
  reachConfigure,
  selectionOf,
  startEditingMachine,
  typeAddress,
  valueOf,
  waitForFocus,
  waitForValue,
} from "../lib/fields.mjs";
import { byTestId, click, exists, waitFor, waitForTestId } from "../lib/page.mjs";
import { goOnToVerify } from "../lib/walks.mjs";

// Clicks for real on the character `at` of the text the field draws (just before its middle, so
// that the caret goes before it) and waits for the field to have the focus. Answers the caret.
async function clickOnDrawnCharacter(m, selector, at) {
  await m.x.click(m.driver, pointIn(await drawnCharacterBox(m.driver, selector, at), 0.3));
  await waitForFocus(m.driver, selector);
  return selectionOf(m.driver, selector);
}

const insertAt = (text, at, insert) => text.slice(0, at) + insert + text.slice(at);

// With the field's earlier edit made (`edited`, from `before`) and the focus elsewhere: a real
// click back on the character `drawnAt` of what the field draws puts the caret at `wholeAt` of its
// text; a typed key lands there; Ctrl+Z undoes the key and then the earlier edit; Ctrl+Y and
// Ctrl+Shift+Z redo them.
async function clickTypeUndoRedo(m, selector, { before, edited, drawnAt, wholeAt }) {
  assert.deepEqual(await clickOnDrawnCharacter(m, selector, drawnAt), [wholeAt, wholeAt]);
  m.x.keys("7");
  const typed = insertAt(edited, wholeAt, "7");
  await waitForValue(m.driver, selector, typed);
  m.x.keys("ctrl+z");
  await waitForValue(m.driver, selector, edited);
  m.x.keys("ctrl+z");
  await waitForValue(m.driver, selector, before);
  m.x.keys("ctrl+y");
  await waitForValue(m.driver, selector, edited);
  m.x.keys("ctrl+shift+z");
  await waitForValue(m.driver, selector, typed);
}

// An address with a login, drawn masked once the field is left, and one without; `drawnAt` is the
// port's fourth digit in what is drawn, `wholeAt` the same digit in the address.
function addresses(hostPort) {
  const withLogin = `https://alice:hunter2plain@${hostPort}/v1`;
  const masked = `https://[REDACTED]@${hostPort}/v1`;
  const plain = `https://${hostPort}/v2`;
  const fourthDigit = (text) => text.indexOf(hostPort) + hostPort.indexOf(":") + 4;
  return [
    { what: "with a password", address: withLogin, drawn: masked, drawnAt: fourthDigit(masked), wholeAt: fourthDigit(withLogin) },
    { what: "without a password", address: plain, drawn: plain, drawnAt: fourthDigit(plain), wholeAt: fourthDigit(plain) },
  ];
}

// Edits an address field, leaves it, clicks back on the port's fourth digit and types, undoes and
// redoes, for an address with and without a password.
async function checkAddressField(m, selector) {
  for (const { what, address, drawn, drawnAt, wholeAt } of addresses(m.hostPort)) {
    const before = await typeAddress(m, selector, address);
    await leaveWithTab(m, selector);
    assert.equal(await drawnText(m.driver, selector), drawn, what);
    await clickTypeUndoRedo(m, selector, { before, edited: address, drawnAt, wholeAt });
    await leaveWithTab(m, selector);
  }
}

describe("editing the text fields with real keys and clicks", () => {
  const m = sharedByGroup(startEditingMachine, reachConfigure);

  test("the configure base-URL field: a click lands on the character clicked, and undo reaches back past leaving the field", async () => {
    if (await exists(m.driver, "value-base-url-edit")) await click(m.driver, "value-base-url-edit");
    await waitForTestId(m.driver, "value-base-url-input");
    await checkAddressField(m, BASE_URL);
  });

  test("the config.toml text area keeps its undo history across leaving it, with an address's password masked", async () => {
    const { driver } = m;
    // The text as the back end makes it for the company's address, once it has come.
    await click(driver, "value-base-url-reset");
    await waitFor(driver, `${FIELD} return field.value.includes(arguments[1]);`, { args: [CONFIG_TEXT, `base_url = "${m.server.url}v1"`] });
    const before = await valueOf(driver, CONFIG_TEXT);
    // The earlier edit: a line with an address with a login, typed at the end.
    const line = `# mirror = "${addresses(m.hostPort)[0].address}"`;
    await byTestId(driver, "config-text").click();
    await driver.executeScript(`${FIELD} field.setSelectionRange(field.value.length, field.value.length);`, CONFIG_TEXT);
    await byTestId(driver, "config-text").sendKeys(line);
    const edited = before + line;
    await waitForValue(driver, CONFIG_TEXT, edited);
    await leaveWithTab(m, CONFIG_TEXT);

    const drawn = await drawnText(driver, CONFIG_TEXT);
    assert.ok(drawn.endsWith(`# mirror = "https://[REDACTED]@${m.hostPort}/v1"`), drawn);
    const portIn = (text) => text.lastIndexOf(m.hostPort) + m.hostPort.indexOf(":") + 4;
    await clickTypeUndoRedo(m, CONFIG_TEXT, { before, edited, drawnAt: portIn(drawn), wholeAt: portIn(edited) });
  });

  test("Ctrl+Z outside a text field goes on to the page and undoes nothing", async () => {
    const { driver } = m;
    const values = () => driver.executeScript(`return [...document.querySelectorAll('input[type="text"], textarea')].map((e) => e.value);`);
    await driver.executeScript(
      `window.__qoKeys = [];
       window.addEventListener('keydown', (e) => window.__qoKeys.push((e.ctrlKey ? 'ctrl+' : '') + e.key.toLowerCase()), true);`,
    );
    // Typed into the text area just before: Ctrl+Z in it would undo this.
    await byTestId(driver, "config-text").click();
    await byTestId(driver, "config-text").sendKeys("x");
    const held = await values();
    const title = await driver.executeScript(
      `const title = document.querySelector('[data-testid="codex-config"] .card__title');
       title.scrollIntoView({ block: 'center' });
       const box = title.getBoundingClientRect();
       return { x: box.left + 4, y: box.top + box.height / 2 };`,
    );
    await m.x.click(driver, title);
    await waitFor(driver, `return !document.activeElement.matches('input, textarea, [contenteditable]');`, {
      message: "a click on the card's title left the focus in a text field",
    });
    m.x.keys("ctrl+z");
    await waitFor(driver, `return window.__qoKeys.includes('ctrl+z');`);
    assert.deepEqual(await values(), held);
  });

  test("the verify base-URL field: a click lands on the character clicked, and undo reaches back past leaving the field", async () => {
    await goOnToVerify(m.driver);
    const codex = '[data-testid="verify-card-codex"]';
    if (!(await exists(m.driver, "verify-gateway"))) await click(m.driver, "verify-gateway-toggle", codex);
    await waitFor(m.driver, `return !!document.querySelector(arguments[0]);`, { args: [VERIFY_BASE_URL] });
    await checkAddressField(m, VERIFY_BASE_URL);
  });
});
