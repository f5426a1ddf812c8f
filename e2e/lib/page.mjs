// Looking at and acting on the page inside the real window: its elements, texts, language, the
// element with the focus, dialogs, the environment check's rows and the help panel.
import { By } from "../../harness/session.mjs";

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

// The CSS selector of an element by test id, inside `within` (a CSS selector) when given.
export const testIdWithin = (id, within) => (within ? `${within} ${testIdSelector(id)}` : testIdSelector(id));

// Finds the first element the CSS selector finds (with `text`, the first whose text holds it) and
// answers it once it can be pressed: a disabled control swallows a click unseen. With `press`, the
// page clicks it in the same task, so that nothing can disable it in between, and answers true:
// the click may have taken the element away.
const PRESSABLE = `
  const [selector, text, press] = arguments;
  const e = [...document.querySelectorAll(selector)].find((c) => text == null || c.textContent.includes(text));
  if (!e || e.disabled || e.getAttribute('aria-disabled') === 'true') return null;
  if (!press) return e;
  e.click();
  return true;`;

// Clicks the element the CSS selector finds, once it is there and can be pressed: a screen may
// show a button before the run that enables it is over. `text` picks the first element whose text
// holds it. `fromPage` clicks from the page's own script: a screen still filling in below can move
// the target under the pointer. Every click of the window tests goes through here.
export async function clickWhenEnabled(driver, selector, { text, fromPage = false } = {}) {
  const element = await waitFor(driver, PRESSABLE, {
    args: [selector, text ?? null, fromPage],
    message: `${selector}${text == null ? "" : ` "${text}"`} could not be pressed`,
  });
  if (!fromPage) await element.click();
}

// Clicks an element found by test id (inside `within`, a CSS selector, when given); `options` as
// for clickWhenEnabled.
export const click = (driver, id, within, options) => clickWhenEnabled(driver, testIdWithin(id, within), options);

// Clicks an element found by test id from the page's own script.
export const clickFromPage = (driver, id) => clickWhenEnabled(driver, testIdSelector(id), { fromPage: true });

// Page script that defines `describe(x)`: an element by its tag, test id and the start of its text
// ('nothing' for none), as the tests name where the focus is.
export const DESCRIBE = `const describe = (x) => x ? x.tagName.toLowerCase() + (x.getAttribute('data-testid') ? '[' + x.getAttribute('data-testid') + ']' : '') +
    ' "' + x.textContent.trim().slice(0, 40) + '"' : 'nothing';`;

// The element with the focus, described.
export const focusedElement = (driver) => driver.executeScript(`${DESCRIBE} return describe(document.activeElement);`);

// Waits until no dialog is open; `message` says what left one open.
export const waitForNoDialog = (driver, message) =>
  waitFor(driver, `return !document.querySelector('[role="dialog"]');`, { message });

export const helpOpen = (driver) =>
  driver.executeScript(`return document.querySelector('[data-testid="help-button"]').getAttribute('aria-pressed') === 'true';`);

// Opens or closes the help panel with the header's button; an opened panel is waited for until
// its topics are there.
export async function setHelp(driver, open) {
  if ((await helpOpen(driver)) !== open) await click(driver, "help-button");
  if (open) await waitForTestId(driver, "help-tree");
}

// Waits until the help panel has closed.
export const waitForHelpClosed = (driver) =>
  waitFor(driver, `return !document.querySelector('[data-testid="help-close"]');`, { message: "help stayed open" });

// The document's language once the page has applied one after start-up.
export const pageLanguage = (driver) =>
  driver.executeScript("return document.documentElement.lang;");

// Waits until the page shows `lang` (its document language and the language button agree).
export function waitForLanguage(driver, lang, timeout = 30000) {
  return waitFor(
    driver,
    `const button = document.querySelector('[data-testid="lang-button"]');
     return document.documentElement.lang === arguments[0] && button &&
       button.getAttribute('data-lang') === arguments[0];`,
    { timeout, args: [lang], message: `the page did not switch to ${lang}` },
  );
}

// Waits until no language switch is on its way (the start's switch to the chosen language, once
// the application information has arrived, among them).
export const waitForNoLanguageSwitch = (driver) =>
  waitFor(driver, `return !document.documentElement.hasAttribute('data-lang-switching');`, {
    message: "a language switch did not end",
  });

// Switches the page to `lang` with the header's button, when it is not already there: looked at
// once the page is in the language it starts in, so the start's own switch never crosses the press.
export async function switchLanguage(driver, lang) {
  await waitForInfo(driver);
  await waitForNoLanguageSwitch(driver);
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

// Whether the element cannot be pressed: disabled, or marked so while it keeps the focus.
export const isDisabled = (driver, id) =>
  driver.executeScript(
    `const e = document.querySelector('${testIdSelector(id)}'); return e ? e.disabled || e.getAttribute('aria-disabled') === 'true' : null;`,
  );

export const documentHtml = (driver) =>
  driver.executeScript("return document.documentElement.outerHTML;");


