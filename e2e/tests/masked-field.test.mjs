// A field that draws an address's password masked, pressed and pictured in the real window with
// real presses of the pointer (XTest): it takes a drag, a double-click and a click as a field that
// draws its own text takes them, and draws its text exactly where it draws its own: nothing in its
// padding, nothing moved when it is scrolled sideways; and it follows the desktop's colour scheme
// switched while it is on show.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { sharedByGroup } from "../lib/group.mjs";
import { coloursOf, differingPixels, drawnText, pixelRows } from "../lib/drawn.mjs";
import {
  BASE_URL,
  CONFIG_TEXT,
  FIELD,
  VERIFY_BASE_URL,
  drawnCharacterBox,
  leaveWithTab,
  pointIn,
  pressed,
  reachConfigure,
  scrollAndSelectionOf,
  selectionOf,
  startEditingMachine,
  typeAddress,
  waitForFocus,
  waitForValue,
} from "../lib/fields.mjs";
import { contrastOf, screenshot, setWindowSize } from "../lib/layout.mjs";
import { startMachine } from "../lib/machine.mjs";
import { click, exists, isDisabled, setHelp, waitFor, waitForTestId } from "../lib/page.mjs";
import { startSchemeManager } from "../lib/scheme.mjs";
import { goOnToVerify } from "../lib/walks.mjs";

const LOGIN = "alice:hunter2plain";

// With the focus elsewhere, a real drag from the character `from` of what the field draws, the
// first of the address's host and port, to the last of them; answers the field's selection.
async function dragOverHost(m, selector, from) {
  const first = await drawnCharacterBox(m.driver, selector, from);
  const last = await drawnCharacterBox(m.driver, selector, from + m.hostPort.length - 1, { scroll: false });
  await pressed(m, 1, () => m.x.drag(m.driver, pointIn(first, 0.3), pointIn(last, 0.7)));
  await waitForFocus(m.driver, selector);
  return selectionOf(m.driver, selector);
}

// The selection a drag over the host and port at `at` of a text makes on a plain field.
const hostAt = (m, at) => [at, at + m.hostPort.length];

// Types `text` into the field at the end of its text (or over its selection) as one edit, as a
// paste does.
const insertAtEnd = (driver, selector, text) =>
  driver.executeScript(
    `${FIELD}
     field.focus();
     if (field.selectionStart === field.selectionEnd) field.setSelectionRange(field.value.length, field.value.length);
     document.execCommand('insertText', false, arguments[1]);`,
    selector,
    text,
  );

// Page script: `box`, the field's box, and `style`, its computed style.
const FIELD_BOX = `${FIELD} const box = field.getBoundingClientRect(); const style = getComputedStyle(field);`;

// Has the field draw its own text in place of the mask (`own` true) or the mask again.
const drawOwnText = (driver, selector, own) =>
  driver.executeScript(
    `${FIELD}
     field.parentElement.querySelector('.masked-field__mask').style.visibility = arguments[1] ? 'hidden' : '';
     if (arguments[1]) field.style.setProperty('-webkit-text-fill-color', 'currentcolor');
     else field.style.removeProperty('-webkit-text-fill-color');`,
    selector,
    own,
  );

// The rectangle `area` of the window pictured as the field draws it masked and as it draws its own
// text, each as rows of pixels.
async function maskedAndOwn(driver, selector, area, name) {
  const masked = pixelRows(await screenshot(driver, `${name}-masked`), area);
  await drawOwnText(driver, selector, true);
  try {
    return { masked, own: pixelRows(await screenshot(driver, `${name}-own`), area) };
  } finally {
    await drawOwnText(driver, selector, false);
  }
}

describe("a field that draws an address's password masked, with real presses and pictures", () => {
  const m = sharedByGroup(startEditingMachine, reachConfigure);
  const address = () => `https://${LOGIN}@${m.hostPort}/v1`;
  const masked = () => `https://[REDACTED]@${m.hostPort}/v1`;

  test("the configure base-URL field: a drag over the host selects it, and a double-click selects what it selects on the field's own text", async () => {
    const { driver } = m;
    if (await exists(driver, "value-base-url-edit")) await click(driver, "value-base-url-edit");
    await waitForTestId(driver, "value-base-url-input");
    await typeAddress(m, BASE_URL, address());
    await leaveWithTab(m, BASE_URL);
    assert.equal(await drawnText(driver, BASE_URL), masked());
    assert.deepEqual(await dragOverHost(m, BASE_URL, masked().indexOf(m.hostPort)), hostAt(m, address().indexOf(m.hostPort)));

    // The port's second digit: double-clicked in the field drawing its own text (it has the focus),
    // then, after a click elsewhere that leaves it, in the field drawing the mask.
    const digit = (text) => text.indexOf(m.hostPort) + m.hostPort.indexOf(":") + 2;
    const own = await drawnCharacterBox(driver, BASE_URL, digit(address()));
    await pressed(m, 2, () => m.x.click(driver, pointIn(own, 0.5), 2));
    const word = await selectionOf(driver, BASE_URL);
    assert.ok(word[0] <= digit(address()) && digit(address()) < word[1], `the double-click on the field's own text selected ${word}`);
    const title = await driver.executeScript(
      `const title = document.querySelector('[data-testid="codex-config"] .card__title');
       title.scrollIntoView({ block: 'center' });
       const box = title.getBoundingClientRect();
       return { x: box.left + 4, y: box.top + box.height / 2 };`,
    );
    await pressed(m, 1, () => m.x.click(driver, title));
    await waitFor(driver, `${FIELD} return field.hasAttribute('data-covered');`, { args: [BASE_URL] });
    const drawnDigit = await drawnCharacterBox(driver, BASE_URL, digit(masked()));
    await pressed(m, 2, () => m.x.click(driver, pointIn(drawnDigit, 0.5), 2));
    await waitForFocus(driver, BASE_URL);
    assert.deepEqual(await selectionOf(driver, BASE_URL), word);
    await leaveWithTab(m, BASE_URL);
  });

  test("the config.toml area: a drag over a host selects it; scrolled sideways to the end of a long login, a plain line is drawn as the area draws it and a click there keeps the view", async () => {
    const { driver } = m;
    // The text as the back end makes it for the company's address, once it has come.
    if (await exists(driver, "value-base-url-edit")) await click(driver, "value-base-url-edit");
    if (!(await isDisabled(driver, "value-base-url-reset"))) await click(driver, "value-base-url-reset");
    await waitFor(driver, `${FIELD} return field.value.includes(arguments[1]);`, { args: [CONFIG_TEXT, `base_url = "${m.server.url}v1"`] });
    const before = await driver.executeScript(`${FIELD} return field.value;`, CONFIG_TEXT);
    // Three lines at the end: a plain line, a short line whose host shows without scrolling
    // sideways, and a line whose login is far longer than its mask, a little longer than the
    // plain line. Scrolled to the bottom, the last line lies under the area's horizontal scroll
    // bar: the others are clear of it.
    const longLine = `# mirror = "https://alice:${"hunter2plain".repeat(10)}@${m.hostPort}/v1"`;
    const plainLine = `# ${"plain words ".repeat(20)}`.slice(0, longLine.length - 6);
    const shortLine = `# backup = "${address()}"`;
    const added = `${plainLine}\n${shortLine}\n${longLine}`;
    await insertAtEnd(driver, CONFIG_TEXT, added);
    const edited = before + added;
    await waitForValue(driver, CONFIG_TEXT, edited);
    await leaveWithTab(m, CONFIG_TEXT);
    const drawn = await drawnText(driver, CONFIG_TEXT);
    const backup = (text, url) => text.indexOf(`# backup = "${url}`) + `# backup = "${url.slice(0, url.indexOf(m.hostPort))}`.length;
    assert.equal(drawn.slice(backup(drawn, masked()), backup(drawn, masked()) + m.hostPort.length), m.hostPort, drawn);
    await driver.executeScript(`${FIELD} field.scrollTop = field.scrollHeight;`, CONFIG_TEXT);
    assert.deepEqual(await dragOverHost(m, CONFIG_TEXT, backup(drawn, masked())), hostAt(m, backup(edited, address())));
    await leaveWithTab(m, CONFIG_TEXT);

    // Scrolled as far to the right as the area goes: the plain line's end shows.
    const scrolled = await driver.executeScript(`${FIELD} field.scrollLeft = field.scrollWidth; return field.scrollLeft;`, CONFIG_TEXT);
    assert.ok(scrolled > 0, "the area does not scroll sideways");
    const plainAt = before.length;
    const near = plainAt + plainLine.length - 3;
    const character = await drawnCharacterBox(driver, CONFIG_TEXT, near, { scroll: false });
    // The plain line across the padding box, but for where the vertical scroll bar, which fades
    // after a scroll, is drawn over it.
    const area = await driver.executeScript(
      `${FIELD_BOX}
       const left = Math.ceil(box.left + field.clientLeft);
       return { x: left, y: Math.ceil(arguments[1].top), width: Math.floor(box.left + field.clientLeft + field.clientWidth) - 20 - left,
                height: Math.floor(arguments[1].bottom) - Math.ceil(arguments[1].top) };`,
      CONFIG_TEXT,
      character,
    );
    const pictures = await maskedAndOwn(driver, CONFIG_TEXT, area, "masked-field-sideways");
    assert.ok(coloursOf(pictures.own).size > 1, "the plain line shows nothing at the end of the scroll");
    assert.equal(differingPixels(pictures.masked, pictures.own), 0, "pixels of the plain line differ from the area's own text");

    await pressed(m, 1, () => m.x.click(driver, pointIn(character, 0.3)));
    await waitForFocus(driver, CONFIG_TEXT);
    assert.deepEqual(await scrollAndSelectionOf(driver, CONFIG_TEXT), [scrolled, near, near]);
    await leaveWithTab(m, CONFIG_TEXT);
  });

  test("an address wider than the field, at 900 x 600 with help: nothing is drawn in the field's right padding, and what follows the mask lies where the field draws it", async () => {
    const { driver } = m;
    const size = await driver.manage().window().getRect();
    await setWindowSize(driver, 900, 600);
    await setHelp(driver, true);
    try {
      const long = `https://${LOGIN}@${m.hostPort}/v1/${"path/".repeat(30)}`;
      if (await exists(driver, "value-base-url-edit")) await click(driver, "value-base-url-edit");
      await waitForTestId(driver, "value-base-url-input");
      await driver.executeScript(`${FIELD} field.focus(); field.select();`, BASE_URL);
      await insertAtEnd(driver, BASE_URL, long);
      await waitForValue(driver, BASE_URL, long);
      await leaveWithTab(m, BASE_URL);
      const sign = await drawnCharacterBox(driver, BASE_URL, "https://[REDACTED]".length);
      const content = await driver.executeScript(
        `${FIELD_BOX}
         const px = (name) => parseFloat(style.getPropertyValue(name));
         const left = box.left + px('border-left-width') + px('padding-left');
         const right = box.right - px('border-right-width') - px('padding-right');
         const top = Math.ceil(box.top + px('border-top-width') + px('padding-top'));
         const bottom = Math.floor(box.bottom - px('border-bottom-width') - px('padding-bottom'));
         return { left, right, top, bottom, overflows: field.scrollWidth > field.clientWidth };`,
        BASE_URL,
      );
      assert.ok(content.overflows, "the address is not wider than the field");
      const height = content.bottom - content.top;
      const strip = { x: Math.ceil(content.right) + 1, y: content.top, width: 10, height };
      const from = Math.ceil(Math.max(sign.left, content.left));
      const after = { x: from, y: content.top, width: Math.floor(content.right) - from, height };
      const file = await screenshot(driver, "masked-field-padding");
      assert.equal(coloursOf(pixelRows(file, strip)).size, 1, "the field's right padding holds more than its own colour");
      const pictures = await maskedAndOwn(driver, BASE_URL, after, "masked-field-after-mask");
      assert.equal(differingPixels(pictures.masked, pictures.own), 0, "pixels after the mask differ from the field's own text");
    } finally {
      await setHelp(driver, false);
      await setWindowSize(driver, size.width, size.height);
    }
  });

  test("the verify base-URL field: a drag over the host selects it", async () => {
    await goOnToVerify(m.driver);
    const codex = '[data-testid="verify-card-codex"]';
    if (!(await exists(m.driver, "verify-gateway"))) await click(m.driver, "verify-gateway-toggle", codex);
    await waitFor(m.driver, `return !!document.querySelector(arguments[0]);`, { args: [VERIFY_BASE_URL] });
    await typeAddress(m, VERIFY_BASE_URL, address());
    await leaveWithTab(m, VERIFY_BASE_URL);
    assert.equal(await drawnText(m.driver, VERIFY_BASE_URL), masked());
    assert.deepEqual(await dragOverHost(m, VERIFY_BASE_URL, masked().indexOf(m.hostPort)), hostAt(m, address().indexOf(m.hostPort)));
  });
});

// How the field's mask shows in the scheme on show: whether the mask takes the field's text colour,
// and how far the dots of its first user information in view stand out from the field's own
// background (the strongest contrast of a pixel of the dots against a pixel of the field's left
// padding, half way down), pictured as `${name}.png`.
async function maskShows(driver, selector, name) {
  const at = await driver.executeScript(
    `${FIELD}
     field.scrollIntoView({ block: 'center' });
     const mask = field.parentElement.querySelector('.masked-field__mask');
     const clip = mask.getBoundingClientRect();
     const dots = [...mask.querySelectorAll('.masked-field__hidden')]
       .map((part) => part.getBoundingClientRect())
       .find((r) => r.top >= clip.top && r.bottom <= clip.bottom && r.left >= clip.left && r.right <= clip.right);
     const box = field.getBoundingClientRect();
     const padding = { x: Math.ceil(box.left + field.clientLeft + 2), y: Math.round(box.top + box.height / 2), width: 1, height: 1 };
     return {
       sameColour: getComputedStyle(mask).color === getComputedStyle(field).color,
       padding,
       dots: dots && { x: Math.ceil(dots.left), y: Math.ceil(dots.top), width: Math.floor(dots.width) - 1, height: Math.floor(dots.height) - 1 },
     };`,
    selector,
  );
  assert.ok(at.dots, `${selector} shows no mask in view`);
  const file = await screenshot(driver, name);
  const background = pixelRows(file, at.padding)[0][0];
  const contrast = Math.max(...pixelRows(file, at.dots).flat().map((colour) => contrastOf(colour, background)));
  return { sameColour: at.sameColour, contrast: Math.round(contrast * 100) / 100 };
}

async function assertMaskShown(driver, selector, name) {
  const { sameColour, contrast } = await maskShows(driver, selector, name);
  assert.ok(
    sameColour && contrast >= 3,
    `${selector} in ${name}: the mask ${sameColour ? "takes" : "does not take"} the field's colour; its dots stand out by ${contrast}`,
  );
}

describe("the desktop's colour scheme switched while masked fields are on show", () => {
  const scheme = {};
  const m = sharedByGroup(
    async () => {
      Object.assign(scheme, await startSchemeManager("light"));
      try {
        const machine = await startMachine({
          server: "https",
          settings: (doc, gateway) => {
            doc.gateway.baseUrl = `${gateway.url}v1`;
          },
          env: { GTK_THEME: undefined },
        });
        return { ...machine, stop: async () => Promise.all([machine.stop(), scheme.stop()]) };
      } catch (error) {
        await scheme.stop();
        throw error;
      }
    },
    reachConfigure,
  );
  const address = () => `https://${LOGIN}@${m.hostPort}/v1`;

  test("light to dark on the configure screen, dark to light on the verify screen: each mask is drawn in its field's colour", async () => {
    const { driver } = m;
    assert.equal(await driver.executeScript(`return matchMedia('(prefers-color-scheme: dark)').matches;`), false);
    if (await exists(driver, "value-base-url-edit")) await click(driver, "value-base-url-edit");
    await waitForTestId(driver, "value-base-url-input");
    await typeAddress(m, BASE_URL, address());
    await leaveWithTab(m, BASE_URL);
    // A line with the address added to the config.toml text by hand, which keeps the text as it is
    // from then on; the line in view.
    const line = `\n# backup = "${address()}"`;
    await insertAtEnd(driver, CONFIG_TEXT, line);
    await waitForTestId(driver, "config-edited");
    await waitFor(driver, `${FIELD} return field.value.endsWith(arguments[1]);`, { args: [CONFIG_TEXT, line] });
    await leaveWithTab(m, CONFIG_TEXT);
    await driver.executeScript(`${FIELD} field.scrollTop = field.scrollHeight;`, CONFIG_TEXT);
    await assertMaskShown(driver, BASE_URL, "scheme-base-url-light");
    await assertMaskShown(driver, CONFIG_TEXT, "scheme-config-light");

    await scheme.switchTo(driver, "dark");
    await assertMaskShown(driver, BASE_URL, "scheme-base-url-dark");
    await assertMaskShown(driver, CONFIG_TEXT, "scheme-config-dark");

    await goOnToVerify(driver);
    const codex = '[data-testid="verify-card-codex"]';
    if (!(await exists(driver, "verify-gateway"))) await click(driver, "verify-gateway-toggle", codex);
    await waitFor(driver, `return !!document.querySelector(arguments[0]);`, { args: [VERIFY_BASE_URL] });
    await typeAddress(m, VERIFY_BASE_URL, address());
    await leaveWithTab(m, VERIFY_BASE_URL);
    await assertMaskShown(driver, VERIFY_BASE_URL, "scheme-verify-dark");
    await scheme.switchTo(driver, "light");
    await assertMaskShown(driver, VERIFY_BASE_URL, "scheme-verify-light");
  });
});
