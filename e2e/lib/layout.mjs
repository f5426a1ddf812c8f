// The window as the user sees it: its size, pictures of it, what is wrong with its layout, and how
// its texts, fields, buttons, dialogs and scrollbars stand out in the colour scheme on show.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { DESCRIBE, switchLanguage, waitFor } from "./page.mjs";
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

// Where each check box of the main area stands beside its label: the line of the label (counted
// from 1, of how many it has) that the box's vertical middle lies in, or 0 when it lies in none.
// The lines are the label text's own line boxes, as a range over it draws them.
export const checkboxLines = (driver) =>
  driver.executeScript(`
    const found = [];
    for (const label of document.querySelectorAll('[data-testid="main-area"] label.checkbox')) {
      const box = label.querySelector('input');
      const text = label.querySelector(':scope > span');
      if (!box || !text || box.getClientRects().length === 0) continue;
      const range = document.createRange();
      range.selectNodeContents(text);
      // Fragments of one line share their top; a line reaches from its highest top to its lowest bottom.
      const lines = [];
      for (const r of [...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0).sort((a, b) => a.top - b.top)) {
        const line = lines.find((l) => Math.abs(l.top - r.top) < 2);
        if (line) line.bottom = Math.max(line.bottom, r.bottom);
        else lines.push({ top: r.top, bottom: r.bottom });
      }
      const b = box.getBoundingClientRect();
      const middle = (b.top + b.bottom) / 2;
      const at = lines.findIndex((l) => middle >= l.top && middle <= l.bottom);
      found.push({ id: box.getAttribute('data-testid'), line: at + 1, lines: lines.length, middle, first: lines[0] });
    }
    return found;`);

// Page script that turns CSS colours into [r, g, b, a], lays one over another, and finds the
// colour behind an element (the first ancestor with a painted background, tints laid over it)
// and the WCAG contrast ratio of two colours.
const COLOURS = `
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 1;
    const g = canvas.getContext('2d', { willReadFrequently: true });
    const rgba = (c) => { g.clearRect(0, 0, 1, 1); g.fillStyle = '#000'; g.fillStyle = c; g.fillRect(0, 0, 1, 1); const d = g.getImageData(0, 0, 1, 1).data; return [d[0], d[1], d[2], d[3] / 255]; };
    const over = (top, under) => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3])).concat(1);
    const lum = (c) => { const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); }; return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]); };
    const contrast = (x, y) => { const [a, b] = [lum(x), lum(y)]; return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05); };
    const behind = (e) => {
      const layers = [];
      for (let p = e; p; p = p.parentElement) {
        const c = rgba(getComputedStyle(p).backgroundColor);
        if (c[3] > 0) { layers.push(c); if (c[3] >= 1) break; }
      }
      let base = rgba(getComputedStyle(document.body).backgroundColor);
      for (const c of layers.reverse()) base = over(c, base);
      return base;
    };`;

// Every text element's colour against the colour behind it, as WCAG contrast ratios.
export const contrastFaults = (driver) =>
  driver.executeScript(`${COLOURS}
    const faults = [];
    const seen = new Set();
    for (const e of document.querySelectorAll('#root *')) {
      const own = [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '');
      if (!own || !e.getClientRects().length) continue;
      const s = getComputedStyle(e);
      if (s.visibility === 'hidden' || e.closest('[disabled], [aria-disabled="true"], .visually-hidden')) continue;
      let opacity = 1;
      for (let p = e; p; p = p.parentElement) opacity *= parseFloat(getComputedStyle(p).opacity);
      if (opacity < 0.99) continue;
      const bg = behind(e);
      const ratio = contrast(over(rgba(s.color), bg), bg);
      const size = parseFloat(s.fontSize);
      const large = size >= 24 || (size >= 18.66 && parseInt(s.fontWeight) >= 700);
      const need = large ? 3 : 4.5;
      if (ratio < need - 0.005) {
        const text = e.textContent.trim().slice(0, 30);
        const key = e.className + '|' + s.color;
        if (seen.has(key)) continue;
        seen.add(key);
        faults.push(ratio.toFixed(2) + ':1 "' + text + '" <' + e.tagName.toLowerCase() + ' class="' + e.className + '"> ' + s.color);
      }
    }
    return faults;`);

// Check boxes and radio buttons are drawn by the page in the theme's colours, not by the web view
// in its own: an empty one is filled with the surface colour inside a border that stands out from
// what lies behind it (3:1), a ticked one shows the brand colour.
export const controlFaults = (driver) =>
  driver.executeScript(`${COLOURS}
    const probe = document.createElement('div');
    document.getElementById('root').appendChild(probe);
    const role = (name) => { probe.style.backgroundColor = 'var(' + name + ')'; return rgba(getComputedStyle(probe).backgroundColor); };
    const surface = role('--role-surface'), brand = role('--color-brand-600');
    probe.remove();
    const same = (x, y) => x.every((v, i) => Math.abs(v - y[i]) <= (i === 3 ? 0.02 : 2));
    const faults = [];
    for (const e of document.querySelectorAll('#root input[type="checkbox"], #root input[type="radio"]')) {
      if (!e.getClientRects().length) continue;
      const s = getComputedStyle(e);
      const name = e.type + ' ' + (e.getAttribute('data-testid') || e.name || e.closest('label')?.textContent.trim().slice(0, 30));
      const appearance = s.appearance || s.webkitAppearance;
      if (appearance !== 'none') faults.push(name + ' is drawn by the web view (appearance ' + appearance + ')');
      const fill = rgba(s.backgroundColor), line = rgba(s.borderTopColor);
      const back = behind(e.parentElement);
      if (e.checked) {
        if (!same(fill, brand) && !same(line, brand)) faults.push(name + ' is ticked without the brand colour: ' + s.backgroundColor + ', ' + s.borderTopColor);
      } else {
        if (!same(fill, surface)) faults.push(name + ' is filled with ' + s.backgroundColor + ', not the surface colour');
        const ratio = contrast(over(line, back), back);
        if (parseFloat(s.borderTopWidth) < 1 || ratio < 3) faults.push(name + ' has a border of ' + s.borderTopWidth + ' ' + s.borderTopColor + ', ' + ratio.toFixed(2) + ':1');
      }
    }
    return faults;`);

// Waits until the colour changes under way (a button just disabled, a box just ticked) have ended.
export const transitionsDone = (driver) =>
  driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const running = document.getAnimations().filter((a) => a instanceof CSSTransition);
    Promise.allSettled(running.map((a) => a.finished)).then(() => done());`);

// What sets apart the parts a person must find or must not press, in the scheme on show:
// - a disabled button is dimmed as a whole, label included: its label reads against its fill, every
//   opacity applied, at most three quarters as sharp as on the same button enabled, under the
//   not-allowed pointer;
// - every text field's border stands out from what lies behind it (3:1), its placeholder reads
//   4.5:1 on the field, and focused it shows a ring of its own (2 px, 3:1, not the border's colour);
// - the single-line fields and value boxes of one card or dialog are all as high;
// - an open dialog stands out from the dimmed page around it, its surface by 1.5:1 or its edge by
//   3:1, over a half-transparent, blurred backdrop;
// - "Cancel download" keeps the card rows' gap below its progress bar.
// Focus is handed back where it was.
export const lookFaults = (driver) =>
  driver.executeScript(`${COLOURS}
    const faults = [];
    const fixed = (r) => r.toFixed(2) + ':1';
    const visible = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
    const opacityOf = (e) => { let o = 1; for (let p = e; p; p = p.parentElement) o *= parseFloat(getComputedStyle(p).opacity); return o; };
    const fade = (c, back, o) => [0, 1, 2].map((i) => c[i] * o + back[i] * (1 - o)).concat(1);
    const same = (x, y) => x.every((v, i) => Math.abs(v - y[i]) <= (i === 3 ? 0.02 : 2));
    const nameOf = (e) => e.getAttribute('data-testid') || e.getAttribute('aria-label') || e.textContent.trim().slice(0, 30) || e.id;
    // The colour of a field's placeholder. The web view reports no style for the pseudo-element,
    // so the last rule for ::placeholder that matches the field (in force under its media and
    // supports conditions) is resolved in its place: its colour on a probe beside the field, with
    // the field's own colour as the current colour. Without such a rule the web view's own grey.
    const rulesOf = (list) => [...list].flatMap((r) => {
      if (r instanceof CSSMediaRule) return matchMedia(r.media.mediaText).matches ? rulesOf(r.cssRules) : [];
      if (r instanceof CSSSupportsRule) return CSS.supports(r.conditionText) ? rulesOf(r.cssRules) : [];
      if (r instanceof CSSImportRule) return r.styleSheet ? rulesOf(r.styleSheet.cssRules) : [];
      return r instanceof CSSStyleRule ? [r] : [];
    });
    const placeholderRules = [...document.styleSheets].flatMap((sheet) => rulesOf(sheet.cssRules))
      .filter((r) => r.style.getPropertyValue('color') !== '' && /placeholder/.test(r.selectorText));
    const placeholderColour = (e) => {
      let colour = 'darkgray';
      for (const r of placeholderRules) {
        for (const selector of r.selectorText.split(',')) {
          const m = selector.trim().match(/^(.*?)::?(?:-webkit-input-)?placeholder$/);
          if (m && e.matches(m[1] || '*')) colour = r.style.getPropertyValue('color');
        }
      }
      const outer = document.createElement('span');
      outer.style.color = getComputedStyle(e).color;
      const inner = outer.appendChild(document.createElement('span'));
      inner.style.color = colour;
      e.parentElement.appendChild(outer);
      const c = rgba(getComputedStyle(inner).color);
      outer.remove();
      return c;
    };

    for (const b of document.querySelectorAll('button.button:disabled, button.button[aria-disabled="true"]')) {
      if (!visible(b)) continue;
      const back = behind(b.parentElement);
      // Label and fill as drawn: the label over the fill over what lies behind, the whole faded
      // by the button's opacity.
      const look = (s, o) => {
        const fill = over(rgba(s.backgroundColor), back);
        return contrast(fade(over(rgba(s.color), fill), back, o), fade(fill, back, o));
      };
      const twin = document.createElement('button');
      twin.className = b.className;
      twin.textContent = b.textContent;
      twin.style.cssText = 'position: absolute; visibility: hidden; pointer-events: none;';
      b.parentElement.appendChild(twin);
      const enabled = look(getComputedStyle(twin), opacityOf(twin));
      twin.remove();
      const s = getComputedStyle(b);
      const dimmed = look(s, opacityOf(b));
      if (dimmed > enabled * 0.75) faults.push('the disabled button "' + nameOf(b) + '" reads ' + fixed(dimmed) + ' against its fill, enabled ' + fixed(enabled));
      if (s.cursor !== 'not-allowed') faults.push('the disabled button "' + nameOf(b) + '" shows the pointer ' + s.cursor);
    }

    const fields = [...document.querySelectorAll('input, textarea, select')]
      .filter((e) => !['checkbox', 'radio', 'hidden'].includes(e.type) && visible(e));
    const focused = document.activeElement;
    for (const e of fields) {
      const name = e.getAttribute('data-testid') || e.id;
      const s = getComputedStyle(e);
      const back = behind(e.parentElement);
      const line = rgba(s.borderTopColor);
      const edge = contrast(over(line, back), back);
      if (parseFloat(s.borderTopWidth) < 1 || edge < 3) faults.push('the field ' + name + ' has a border of ' + s.borderTopWidth + ' ' + s.borderTopColor + ', ' + fixed(edge) + ' against what lies behind it');
      if (e.placeholder) {
        const fill = behind(e);
        const hint = contrast(over(placeholderColour(e), fill), fill);
        if (hint < 4.5) faults.push('the placeholder of ' + name + ' reads ' + fixed(hint));
      }
      e.focus({ preventScroll: true });
      const f = getComputedStyle(e);
      const ring = rgba(f.outlineColor);
      const width = f.outlineStyle === 'none' ? 0 : parseFloat(f.outlineWidth);
      const ringEdge = contrast(over(ring, back), back);
      if (width < 2 || ringEdge < 3 || same(ring, line)) faults.push('focused, the field ' + name + ' shows a ring of ' + width + 'px ' + f.outlineColor + ', ' + fixed(ringEdge) + ', its border ' + s.borderTopColor);
    }
    if (focused && focused !== document.body) focused.focus({ preventScroll: true });
    else if (document.activeElement) document.activeElement.blur();

    const forms = new Map();
    for (const e of document.querySelectorAll('input, select, .value-field__value')) {
      if (['checkbox', 'radio', 'hidden'].includes(e.type) || !visible(e)) continue;
      const s = getComputedStyle(e);
      if (e.matches('.value-field__value') && e.clientHeight - parseFloat(s.paddingTop) - parseFloat(s.paddingBottom) > parseFloat(s.lineHeight) * 1.5) continue;
      const form = e.closest('.card, [role="dialog"]');
      if (!form) continue;
      const label = e.closest('.value-field')?.querySelector('.value-field__label')?.textContent.trim() || nameOf(e);
      if (!forms.has(form)) forms.set(form, []);
      forms.get(form).push([label, e.getBoundingClientRect().height]);
    }
    for (const [form, items] of forms) {
      const heights = items.map(([, h]) => h);
      if (Math.max(...heights) - Math.min(...heights) <= 1) continue;
      const title = form.querySelector('.card__title, .dialog__title')?.textContent.trim() || nameOf(form);
      faults.push('the fields of "' + title + '" are ' + items.map(([l, h]) => l + ' ' + Math.round(h) + 'px').join(', '));
    }

    for (const d of document.querySelectorAll('[role="dialog"]')) {
      if (!visible(d)) continue;
      const name = nameOf(d);
      const veil = d.parentElement;
      const vs = getComputedStyle(veil);
      const tint = rgba(vs.backgroundColor);
      const blur = vs.backdropFilter || vs.webkitBackdropFilter || 'none';
      if (!(tint[3] > 0.05 && tint[3] < 0.95) || !/blur/.test(blur)) faults.push('the backdrop of ' + name + ' is ' + vs.backgroundColor + ' with the filter ' + blur);
      const surface = behind(d);
      const edge = over(rgba(getComputedStyle(d).borderTopColor), surface);
      // The dimmed page just outside each side's ends and middle.
      const r = d.getBoundingClientRect();
      const points = [];
      for (const x of [r.left + 12, (r.left + r.right) / 2, r.right - 12]) points.push([x, r.top - 6], [x, r.bottom + 6]);
      for (const y of [r.top + 12, (r.top + r.bottom) / 2, r.bottom - 12]) points.push([r.left - 6, y], [r.right + 6, y]);
      let bySurface = Infinity, byEdge = Infinity;
      for (const [x, y] of points) {
        if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) continue;
        const under = document.elementsFromPoint(x, y).find((e) => !veil.contains(e));
        const page = over(tint, under ? behind(under) : rgba(getComputedStyle(document.body).backgroundColor));
        bySurface = Math.min(bySurface, contrast(surface, page));
        byEdge = Math.min(byEdge, contrast(edge, page));
      }
      if (bySurface < 1.5 && byEdge < 3) faults.push('the dialog ' + name + ' stands out from the dimmed page by ' + fixed(bySurface) + ' (surface) and ' + fixed(byEdge) + ' (edge)');
    }

    for (const cancel of document.querySelectorAll('[data-testid="download-cancel"]')) {
      const bar = cancel.closest('[data-testid="download-progress"]')?.querySelector('.progress__track');
      if (!visible(cancel) || !bar) continue;
      const rows = parseFloat(getComputedStyle(cancel.closest('.install-card__body') || cancel.parentElement).rowGap) || 0;
      const gap = cancel.getBoundingClientRect().top - bar.getBoundingClientRect().bottom;
      if (gap < rows - 0.5) faults.push('"' + nameOf(cancel) + '" stands ' + Math.round(gap) + 'px below its progress bar, the card rows ' + rows + 'px apart');
    }
    return faults;`);

// The scrollbar of a log box, as the window draws it. A log box of more lines than it shows is laid
// over the main area and the pointer rests on its scrollbar's thumb, which keeps the web view's
// overlay scrollbar on show (drawn with its track); the window is pictured (`${name}.png`), the
// box taken away and the pointer moved off. Answers the colours of the log's background and of the
// thumb (the first run of one colour, 8 pixels or more, down the middle of the scrollbar) and the
// thumb's contrast against the background.
export async function logScrollbar(driver, name) {
  const box = await driver.executeScript(`${COLOURS}
    const main = document.querySelector('[data-testid="main-area"]');
    const log = document.createElement('div');
    log.className = 'log-view';
    log.setAttribute('data-qo-probe', '');
    const m = main.getBoundingClientRect();
    log.style.cssText = 'position: fixed; z-index: 40; width: 320px; max-height: 160px; left: ' + (m.left + 16) + 'px; top: ' + (m.top + 16) + 'px;';
    for (let i = 0; i < 40; i++) {
      const line = document.createElement('div');
      line.className = 'log-view__line log-view__line--stdout';
      line.textContent = 'npm http fetch GET 200 line ' + i;
      log.appendChild(line);
    }
    main.appendChild(log);
    const r = log.getBoundingClientRect();
    return { left: Math.round(r.left), top: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height), bg: behind(log).slice(0, 3) };`);
  let file;
  try {
    await driver.actions().move({ x: box.left + box.width - 8, y: box.top + 14, origin: "viewport" }).perform();
    file = await screenshot(driver, name);
  } finally {
    await driver.executeScript(`document.querySelector('[data-qo-probe]')?.remove();`);
    await driver.actions().move({ x: 0, y: 0, origin: "viewport" }).perform();
  }
  const near = (x, y) => x.every((v, i) => Math.abs(v - y[i]) <= 3);
  // Across the box, 40 pixels down: the scrollbar is what differs from the background at the
  // right end.
  const strip = 24;
  const row = pixelsOf(file, strip, 1, box.left + box.width - strip, box.top + 40);
  const across = row.map((c, i) => (near(c, box.bg) ? -1 : i)).filter((i) => i >= 0);
  if (across.length === 0) return { bg: box.bg, thumb: null, contrast: null };
  const x = box.left + box.width - strip + Math.round((across[0] + across.at(-1)) / 2);
  const runs = [];
  for (const c of pixelsOf(file, 1, box.height, x, box.top)) {
    if (runs.length && near(runs.at(-1)[0], c)) runs.at(-1)[1] += 1;
    else runs.push([c, 1]);
  }
  const thumb = runs.find(([c, n]) => n >= 8 && !near(c, box.bg))?.[0] ?? null;
  return { bg: box.bg, thumb, contrast: thumb && contrastOf(thumb, box.bg) };
}

// What the main area's scrollbar draws over the open dialog and its backdrop. The main area is
// scrolled by a pixel while the dialog is open, which has the web view show its overlay
// scrollbar, and the window is pictured (`${name}.png`); then pictured again with the main area
// kept from drawing any scrollbar (`${name}-bare.png`). Down the column of the main area's
// scrollbar, the rows of the window that differ between the two pictures are what the scrollbar
// drew over the dialog or the backdrop: answered as runs of rows, each with whether it lies over
// the dialog or only over the backdrop, and the colours the two pictures have there.
export async function scrollbarOverDialog(driver, name) {
  const place = () =>
    driver.executeScript(`
      const main = document.querySelector('[data-testid="main-area"]');
      const dialog = document.querySelector('[role="dialog"]');
      if (!dialog) return null;
      const m = main.getBoundingClientRect(), d = dialog.getBoundingClientRect();
      return { right: Math.floor(m.right), top: Math.ceil(m.top), bottom: Math.floor(m.bottom),
               scrolls: main.scrollHeight > main.clientHeight,
               dialog: { left: d.left, right: d.right, top: d.top, bottom: d.bottom } };`);
  const at = await place();
  assert.ok(at !== null, "no dialog is open");
  assert.ok(at.scrolls, "the main area does not scroll: it has no scrollbar to draw");
  const width = 16;
  await driver.executeScript(`
    const main = document.querySelector('[data-testid="main-area"]');
    main.scrollTop = main.scrollTop > 0 ? main.scrollTop - 1 : 1;`);
  const shown = await screenshot(driver, name);
  await driver.executeScript(`
    const style = document.createElement('style');
    style.setAttribute('data-qo-probe', '');
    style.textContent = '[data-testid="main-area"] { overflow: hidden !important; }';
    document.head.appendChild(style);`);
  let bare;
  try {
    bare = await screenshot(driver, `${name}-bare`);
  } finally {
    await driver.executeScript(`document.querySelector('style[data-qo-probe]')?.remove();`);
  }
  const height = at.bottom - at.top;
  const a = pixelsOf(shown, width, height, at.right - width, at.top);
  const b = pixelsOf(bare, width, height, at.right - width, at.top);
  const runs = [];
  for (let row = 0; row < height; row += 1) {
    const column = (pixels) => pixels.slice(row * width, (row + 1) * width);
    const drawn = column(a), under = column(b);
    const off = drawn.findIndex((c, i) => c.some((v, k) => Math.abs(v - under[i][k]) > 2));
    if (off < 0) continue;
    const y = at.top + row, x = at.right - width + off;
    const over = y >= at.dialog.top && y < at.dialog.bottom && x >= at.dialog.left && x < at.dialog.right ? "dialog" : "backdrop";
    const last = runs.at(-1);
    if (last && last.over === over && last.to === y - 1) last.to = y;
    else runs.push({ over, from: y, to: y, x, drawn: drawn[off], under: under[off] });
  }
  return runs;
}

// The focus ring of the element with the focus, as the window draws it (pictured as
// `${name}.png`): the middle of its outline's band (from the outline's computed offset and width)
// is looked at in the middle of each side. Answers the element, the ring's colour (null without an
// outline) and, per side, whether a pixel of that colour is drawn there or right beside it, what
// is drawn there, and the contrast of what is drawn there against what is drawn just outside the
// band and just inside it (between the ring and the element, or inside the element for a ring
// drawn within its edge): the lesser of the two.
export async function focusRing(driver, name) {
  const at = await driver.executeScript(`
    ${DESCRIBE}
    const e = document.activeElement;
    const s = getComputedStyle(e);
    const on = describe(e);
    if (s.outlineStyle === 'none' || parseFloat(s.outlineWidth) === 0) return { on, colour: null };
    const r = e.getBoundingClientRect();
    const offset = parseFloat(s.outlineOffset) || 0, width = parseFloat(s.outlineWidth);
    const x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    // Distances out from the element's edge: the band's middle, just outside it, just inside it.
    const sides = {};
    for (const [side, point] of [['top', (d) => [x, r.top - d]], ['bottom', (d) => [x, r.bottom + d]],
      ['left', (d) => [r.left - d, y]], ['right', (d) => [r.right + d, y]]]) {
      sides[side] = { band: point(offset + width / 2), outside: point(offset + width + 1.5), inside: point(offset - 1.5) };
    }
    return { on, colour: s.outlineColor.match(/[\\d.]+/g).slice(0, 3).map(Number), sides };`);
  if (at.colour === null) return { on: at.on, colour: null, sides: {} };
  const file = await screenshot(driver, name);
  const near = (c) => c.every((v, i) => Math.abs(v - at.colour[i]) <= 24);
  const pixel = ([x, y]) => pixelsOf(file, 1, 1, Math.floor(x), Math.floor(y))[0];
  const sides = {};
  for (const [side, { band, outside, inside }] of Object.entries(at.sides)) {
    const around = pixelsOf(file, 3, 3, Math.round(band[0]) - 1, Math.round(band[1]) - 1);
    const drawn = around.find(near) ?? around[4];
    const contrast = Math.min(contrastOf(drawn, pixel(outside)), contrastOf(drawn, pixel(inside)));
    sides[side] = { drawn: around.some(near), seen: around[4], contrast };
  }
  return { on: at.on, colour: at.colour, sides };
}

// The [r, g, b] colours of a rectangle of a picture, row by row.
function pixelsOf(file, width, height, x, y) {
  return [...execFileSync("convert", [file, "-crop", `${width}x${height}+${x}+${y}`, "+repage", "-depth", "8", "txt:-"], { encoding: "utf8" })
    .matchAll(/^(\d+),(\d+): \((\d+),(\d+),(\d+)/gm)].map((p) => p.slice(3, 6).map(Number));
}

// The top edge of the welcome screen's sticky call to action over the card it covers, with the
// main area scrolled to its top, as the window draws it (pictured as `${name}.png`). Down a column
// in the card's right padding: the card's surface 6 px above the edge, the call to action's fill
// 6 px below it, and of the rows in between the one that stands out most from both (its colour,
// and its contrast against each). Beside them the contrast of the card's own border against its
// surface, which is how a card's edge shows. Null when no card lies under the call to action.
export async function stickyStartEdge(driver, name) {
  const at = await driver.executeScript(`${COLOURS}
    const main = document.querySelector('[data-testid="main-area"]');
    main.scrollTop = 0;
    const top = document.querySelector('[data-testid="welcome-start"]').parentElement.getBoundingClientRect().top;
    const card = [...main.querySelectorAll('.card')].find((c) => {
      const r = c.getBoundingClientRect();
      return r.top < top - 12 && r.bottom > top + 12;
    });
    if (!card) return null;
    const surface = behind(card);
    const border = contrast(over(rgba(getComputedStyle(card).borderTopColor), surface), surface);
    return { x: Math.floor(card.getBoundingClientRect().right) - 12, top: Math.round(top), border };`);
  if (at === null) return null;
  const file = await screenshot(driver, name);
  const column = pixelsOf(file, 1, 13, at.x, at.top - 6);
  const surface = column[0], fill = column.at(-1);
  const edge = column
    .slice(1, -1)
    .map((colour) => ({ colour, surface: contrastOf(colour, surface), fill: contrastOf(colour, fill) }))
    .reduce((best, e) => (Math.min(e.surface, e.fill) > Math.min(best.surface, best.fill) ? e : best));
  return { surface, fill, edge, cardBorder: at.border };
}

// The WCAG contrast ratio of two [r, g, b] colours.
export function contrastOf(x, y) {
  const lum = (c) => {
    const f = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]);
  };
  const [a, b] = [lum(x), lum(y)];
  return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
}
