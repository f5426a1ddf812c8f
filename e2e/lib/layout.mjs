// The window as the user sees it: its size, pictures of it, and what is wrong with its layout.
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { switchLanguage, waitFor } from "./page.mjs";
import { invoke } from "../../harness/session.mjs";

export const SHOT_DIR = process.env.QO_SHOT_DIR ?? "/tmp/qo-shots";

// Sets the size of the window and waits until the page has it.
export async function setWindowSize(driver, width, height) {
  await driver.manage().window().setRect({ width, height });
  await waitFor(driver, "return innerWidth === arguments[0] && innerHeight === arguments[1];", {
    args: [width, height],
    message: `the page did not get ${width}x${height}`,
  });
}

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

// What is wrong with the layout now: sideways scrolling anywhere, controls of the main area (or of
// the region with test id `root`) that overlap one another, the parts of a check row's first line
// drawn over one another, and badges that stick out of their card. With `sideways`, a selector of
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
    // What is drawn of an element's content, line by line: a text that overflows its box is drawn
    // past it, so the box alone does not show it.
    const drawn = (e) => {
      const range = document.createRange();
      range.selectNodeContents(e);
      return [...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0);
    };
    const crosses = (r, s) => Math.min(r.right, s.right) - Math.max(r.left, s.left) > 1 && Math.min(r.bottom, s.bottom) - Math.max(r.top, s.top) > 1;
    // The parts of a check row's first line (badge, title, duration) are drawn apart.
    for (const header of main.querySelectorAll('.check-row__header')) {
      const parts = [...header.children].filter(shown);
      for (let i = 0; i < parts.length; i++) {
        for (let j = i + 1; j < parts.length; j++) {
          if (drawn(parts[i]).some((r) => drawn(parts[j]).some((s) => crosses(r, s)))) {
            faults.push('"' + parts[i].textContent.trim().slice(0, 30) + '" is drawn over "' + parts[j].textContent.trim().slice(0, 30) + '"');
          }
        }
      }
    }
    // Every badge, and all it draws, stays inside its card's padding (or inside the region).
    for (const badge of main.querySelectorAll('.badge')) {
      if (!shown(badge)) continue;
      const box = badge.closest('.card') || main;
      const c = box.getBoundingClientRect(), s = getComputedStyle(box);
      const inner = { left: c.left + parseFloat(s.borderLeftWidth) + parseFloat(s.paddingLeft), right: c.right - parseFloat(s.borderRightWidth) - parseFloat(s.paddingRight) };
      const out = [badge.getBoundingClientRect(), ...drawn(badge)].some((r) => r.left < inner.left - 1 || r.right > inner.right + 1);
      if (out) faults.push('the badge "' + badge.textContent.trim().slice(0, 30) + '" sticks out of its ' + (box === main ? 'region' : 'card'));
    }
    // Text broken into one character per line: a box far taller than wide holding a word.
    for (const e of main.querySelectorAll('span, time, p, h2, h3')) {
      const r = e.getBoundingClientRect();
      if (e.children.length === 0 && e.textContent.trim().length > 4 && r.width > 0 && r.width < 24 && r.height > 60) {
        faults.push('"' + e.textContent.trim().slice(0, 30) + '" is squeezed to ' + Math.round(r.width) + 'px');
      }
    }
    return faults;`, root, sideways);
