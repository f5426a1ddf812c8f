// Every screen in the real window, in both languages and both colour schemes, at the smallest and
// a large size, with and without help: the document never scrolls, the wizard bar keeps Next on
// the right, card badges stay inside their card, the help topics leave room for the article, the
// start button is in view, fields are one line high, Latin text is drawn with a Latin face, every
// text is readable on its background (a failed installer's alert and the verify results among
// them), check boxes and radio buttons are drawn in the theme's colours, disabled buttons are
// dimmed, text fields and open dialogs stand out, a form's fields are as high as one another,
// "Cancel download" keeps its gap, a log's scrollbar is drawn for its dark surface, at the
// smallest size with help the check rows and results keep their parts apart in both schemes, the
// welcome screen's sticky call to action shows its edge over the card it covers, and a check box
// with a long label stands beside its first line.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { describe, test } from "node:test";
import { sharedByGroup } from "../lib/group.mjs";
import { installCard, waitForCard } from "../lib/install.mjs";
import { startMachine } from "../lib/machine.mjs";
import {
  checkboxLines,
  contrastFaults,
  controlFaults,
  layoutFaults,
  logScrollbar,
  lookFaults,
  screenshot,
  setWindowSize,
  stickyStartEdge,
  transitionsDone,
} from "../lib/layout.mjs";
import { click, isDisabled, setHelp, switchLanguage, waitFor, waitForLanguage, waitForNoDialog, waitForTestId } from "../lib/page.mjs";
import {
  continuePastChecks,
  finishAnyway,
  goOnToVerify,
  openStep,
  skipInstallsToConfigure,
  startChecks,
  walkToDone,
} from "../lib/walks.mjs";

// A machine without Node.js whose Codex CLI is installed but not on PATH, with the system
// language Chinese: every screen has something to show.
const startChineseMachine = (env = {}) =>
  startMachine({
    tools: { node: { where: "nowhere" }, codex: { version: "codex-cli 0.46.0", where: "npm-global" } },
    env: { LANG: "zh_CN.UTF-8", ...env },
  });

const SMALLEST = [900, 600];
const DEFAULT = [1080, 720];
const LARGE = [1400, 900];

// Waits for two frames: what the last change of size set off (observers, layout) has happened.
const frames = (driver) =>
  driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => done()));`);

// The faults of the screen on show, as texts.
const screenFaults = async (driver) => {
  await frames(driver);
  return driver.executeScript(`
    const faults = [];
    // The help article keeps room to be read, and the selected topic is in view in its list.
    const help = document.querySelector('.help-panel__content');
    if (help) {
      const h = help.getBoundingClientRect().height;
      if (h < 240) faults.push('the help article has ' + Math.round(h) + 'px');
      const tree = document.querySelector('.help-panel__tree');
      const selected = tree && tree.querySelector('[aria-current="page"]');
      if (selected) {
        const t = tree.getBoundingClientRect(), s = selected.getBoundingClientRect();
        if (s.top < t.top - 1 || s.bottom > t.bottom + 1) faults.push('the selected topic "' + selected.textContent + '" is not in view');
      }
    }
    const doc = document.scrollingElement;
    // Scrolling any element into view moves only the boxes that scroll, never the document.
    for (const e of document.querySelectorAll('[data-testid="main-area"] *, .shell__help *')) {
      e.scrollIntoView({ block: 'end', inline: 'end' });
      if (doc.scrollTop !== 0 || doc.scrollLeft !== 0) {
        faults.push('the document scrolled to ' + doc.scrollLeft + ',' + doc.scrollTop + ' for <' + e.tagName.toLowerCase() + ' class="' + e.className + '">');
        doc.scrollTop = 0; doc.scrollLeft = 0;
        break;
      }
    }
    if (doc.scrollHeight > innerHeight + 1) faults.push('the document is ' + (doc.scrollHeight - innerHeight) + 'px taller than the window');
    const main = document.querySelector('[data-testid="main-area"]');
    main.scrollTop = 0;
    if (help) help.scrollTop = 0;
    // Next stays at the right end of the wizard bar, even on a line of its own.
    const next = document.querySelector('[data-testid="wizard-next"]');
    const bar = next && next.closest('.wizard-nav');
    if (next && next.getClientRects().length) {
      const gap = bar.getBoundingClientRect().right - next.getBoundingClientRect().right;
      if (gap > 1) faults.push('Next ends ' + Math.round(gap) + 'px left of the bar\\'s right end');
    }
    // Everything in a card's header stays inside the card's padding.
    for (const card of main.querySelectorAll('.card')) {
      const box = card.getBoundingClientRect();
      const inner = box.right - parseFloat(getComputedStyle(card).paddingRight) - parseFloat(getComputedStyle(card).borderRightWidth);
      for (const e of card.querySelectorAll('.card__header *')) {
        const r = e.getBoundingClientRect();
        if (r.width > 0 && r.right > inner + 1) {
          faults.push('"' + e.textContent.trim().slice(0, 30) + '" sticks ' + Math.round(r.right - inner) + 'px into the padding of its card');
          break;
        }
      }
    }
    // Copy ends every value row, with or without an Edit beside it, so the Copy buttons line up.
    for (const row of main.querySelectorAll('.value-field__row')) {
      if (row.querySelector('input, textarea')) continue;
      const buttons = [...row.querySelectorAll(':scope > button')];
      const copy = buttons.find((b) => !/-edit$/.test(b.getAttribute('data-testid') || ''));
      const off = copy ? row.getBoundingClientRect().right - copy.getBoundingClientRect().right : 0;
      if (off > 1) faults.push('a Copy button ends ' + Math.round(off) + 'px before its row');
    }
    // The wizard bar's text is as large as the body text around it.
    for (const e of main.querySelectorAll('.wizard-nav label')) {
      const size = getComputedStyle(e).fontSize;
      if (size !== '14px') faults.push('"' + e.textContent.trim() + '" is ' + size);
    }
    // Text fields are one line high.
    for (const input of main.querySelectorAll('input.text-input')) {
      const r = input.getBoundingClientRect();
      if (r.height > 48) faults.push('the field ' + (input.id || input.className) + ' is ' + Math.round(r.height) + 'px high');
    }
    return faults;`);
};

describe("every screen's layout, with the system language Chinese", () => {
  const m = sharedByGroup(startChineseMachine, ({ driver }) => waitForLanguage(driver, "zh-CN"));

  test("the first screen's Start is in view at the default size in both languages", async () => {
    const { driver } = m;
    await setWindowSize(driver, ...DEFAULT);
    for (const lang of ["zh-CN", "en"]) {
      await switchLanguage(driver, lang);
      const below = await driver.executeScript(`
        const start = document.querySelector('[data-testid="welcome-start"]').getBoundingClientRect();
        const main = document.querySelector('[data-testid="main-area"]').getBoundingClientRect();
        return start.bottom - main.bottom;`);
      assert.ok(below <= 0, `${lang}: Start ends ${below}px below the main column`);
    }
  });

  test("screens × sizes × languages × help: no layout faults", async () => {
    const { driver } = m;
    if (await isDisabled(driver, "step-done")) await walkToDone(driver);
    const faults = [];
    for (const lang of ["zh-CN", "en"]) {
      await switchLanguage(driver, lang);
      for (const help of [false, true]) {
        await setHelp(driver, help);
        for (const step of ["welcome", "env_check", "install", "configure", "verify", "done"]) {
          await openStep(driver, step);
          // A new help request shows the step's own topic, which may lie far down the list.
          if (help) {
            await setHelp(driver, false);
            await setHelp(driver, true);
          }
          if (step === "verify") {
            await driver.executeScript(`
              for (const tick of document.querySelectorAll('[data-testid="verify-gateway-toggle"]')) if (!tick.checked) tick.click();`);
            await waitForTestId(driver, "verify-gateway");
          }
          for (const size of [SMALLEST, LARGE]) {
            await setWindowSize(driver, ...size);
            for (const fault of await screenFaults(driver)) faults.push(`${step} ${size.join("x")} ${lang} ${help ? "help" : "plain"}: ${fault}`);
            if (help && size === SMALLEST) console.log(`screenshot: ${await screenshot(driver, `screens-${step}-${lang}-help-smallest`)}`);
          }
        }
      }
    }
    await setHelp(driver, false);
    await setWindowSize(driver, ...DEFAULT);
    assert.deepEqual(faults, []);
  });

  test("English text is drawn with a Latin face on a Chinese system, Chinese text with a Chinese one", async () => {
    const { driver } = m;
    const widths = () =>
      driver.executeScript(`
        const main = document.querySelector('[data-testid="main-area"]');
        const probe = (family, text) => {
          const s = document.createElement('span');
          s.textContent = text;
          if (family) s.style.fontFamily = family;
          main.appendChild(s);
          const w = s.getBoundingClientRect().width;
          s.remove();
          return w;
        };
        const text = 'Wizard \\u201cStart\\u201d \\u00b7 codex';
        return { page: probe(null, text), latin: probe('"DejaVu Sans"', text), cjk: probe('"Noto Sans CJK SC"', text),
                 han: probe(null, '\\u73af\\u5883'), hanCjk: probe('"Noto Sans CJK SC"', '\\u73af\\u5883') };`);
    for (const lang of ["en", "zh-CN"]) {
      await switchLanguage(driver, lang);
      const w = await widths();
      assert.ok(Math.abs(w.cjk - w.latin) > 2, `the host's faces do not differ here: ${JSON.stringify(w)}`);
      if (lang === "en") assert.ok(Math.abs(w.page - w.latin) < 0.5, `English text is not in the Latin face: ${JSON.stringify(w)}`);
      assert.ok(Math.abs(w.han - w.hanCjk) < 0.5, `${lang}: Chinese text is not in the Chinese face: ${JSON.stringify(w)}`);
    }
  });

  test("at the smallest size a check box with a long label stands beside the label's first line, in both languages", async () => {
    const { driver } = m;
    if (await isDisabled(driver, "step-env_check")) await startChecks(driver);
    else await openStep(driver, "env_check");
    await waitForTestId(driver, "env-check-continue-anyway");
    await setWindowSize(driver, ...SMALLEST);
    const found = [];
    for (const lang of ["zh-CN", "en"]) {
      await switchLanguage(driver, lang);
      for (const help of [false, true]) {
        await setHelp(driver, help);
        await frames(driver);
        for (const box of await checkboxLines(driver)) found.push({ where: `${lang} ${help ? "help" : "plain"}`, ...box });
      }
    }
    await setHelp(driver, false);
    await setWindowSize(driver, ...DEFAULT);
    const anyway = found.filter((box) => box.id === "env-check-continue-anyway");
    assert.equal(anyway.length, 4, JSON.stringify(found));
    // The narrow column wraps the label, so the box has more than one line to stand beside.
    assert.ok(anyway.every((box) => box.where.endsWith("plain") || box.lines > 1), JSON.stringify(anyway));
    assert.deepEqual(found.filter((box) => box.line !== 1), []);
  });
});

// The Node.js mirror of the contrast groups: its installer comes with its SHA-256, so it is
// verified after the download, and then fails to start, as msiexec.exe is nowhere on this
// machine. The download stops halfway until the test calls `finishDownload`.
const NODE_MSI = "node-v22.12.0-x64.msi";
const nodeMsi = Buffer.alloc(96 * 1024, 0x4d);
const startContrastMachine = (scheme) =>
  startMachine({
    tools: { node: { where: "nowhere" }, codex: { version: "codex-cli 0.46.0", where: "npm-global" } },
    server: "https",
    settings: (doc, server) => {
      doc.mirrors.nodeDist = [{ id: "official", url: `${server.url}dist/`, downloadPage: `${server.url}node-download` }];
    },
    prepare: ({ server }) => {
      // Each download waits halfway for a call of its own.
      let release, held;
      const hold = () => {
        held = new Promise((done) => {
          release = done;
        });
      };
      hold();
      const send = (type, body) => (_, response) => {
        response.writeHead(200, { "content-type": type, "content-length": body.length });
        response.end(body);
      };
      server.on("/dist/index.json", send("application/json", Buffer.from(JSON.stringify([{ version: "v22.12.0", lts: "Jod" }]))));
      const digest = createHash("sha256").update(nodeMsi).digest("hex");
      server.on("/dist/v22.12.0/SHASUMS256.txt", send("text/plain", Buffer.from(`${digest}  ${NODE_MSI}\n`)));
      server.on(`/dist/v22.12.0/${NODE_MSI}`, async (_, response) => {
        response.writeHead(200, { "content-type": "application/octet-stream", "content-length": nodeMsi.length });
        response.write(nodeMsi.subarray(0, nodeMsi.length / 2));
        await held;
        response.end(nodeMsi.subarray(nodeMsi.length / 2));
      });
      return {
        finishDownload: () => {
          release();
          hold();
        },
      };
    },
    env: { LANG: "zh_CN.UTF-8", ...(scheme === "dark" ? { GTK_THEME: "Adwaita:dark" } : {}) },
  });

// Through every step to the done screen, stopping where the walk shows what the step list cannot
// bring back: the checks' PATH repair dialog open (Next still disabled), the Node.js installer
// downloading, then downloaded and failed to start, and Codex CLI verified (it is not on PATH, so
// this fails and the diagnosis opens). `stop(where)` looks at each of them.
async function walkWithFailures({ driver, finishDownload }, stop) {
  await startChecks(driver);
  const repair = '[data-testid="check-row-codex"] [data-testid="fix-repair_path"]';
  await driver.executeScript(`document.querySelector(arguments[0]).scrollIntoView({ block: "center" });`, repair);
  await click(driver, "fix-repair_path", '[data-testid="check-row-codex"]');
  await waitFor(driver, `return !!document.querySelector('[data-testid="path-repair-dialog"] [data-state="ready"]');`);
  await stop("env_check, the PATH repair dialog");
  await click(driver, "path-repair-dialog-cancel");
  await waitForNoDialog(driver);
  await continuePastChecks(driver);
  await waitForCard(driver, "node", "release");
  await click(driver, "install-download", installCard("node"));
  await waitForTestId(driver, "download-cancel");
  await stop("install, a download");
  finishDownload();
  await waitForTestId(driver, "run-installer-button");
  await click(driver, "run-installer-button", installCard("node"));
  await waitForCard(driver, "node", "failed");
  await waitFor(driver, `return !!document.querySelector(arguments[0] + ' [data-error-code="command_not_found"]');`, {
    args: [installCard("node")],
    message: "the installer's start did not fail with command_not_found",
  });
  await stop("install, a failed installer");
  await skipInstallsToConfigure(driver);
  await goOnToVerify(driver);
  await click(driver, "verify-run", '[data-testid="verify-card-codex"]', { fromPage: true });
  await waitForTestId(driver, "verify-result");
  await stop("verify, a failed result");
  await finishAnyway(driver);
}

for (const scheme of ["light", "dark"]) {
  describe(`every text is readable in the ${scheme} scheme`, () => {
    const m = sharedByGroup(
      () => startContrastMachine(scheme),
      async ({ driver }) => {
        await waitForLanguage(driver, "zh-CN");
        await switchLanguage(driver, "en");
      },
    );

    test("contrast of every text and the look of every check box, field, button and dialog on every screen, help open", async () => {
      const { driver } = m;
      const dark = await driver.executeScript("return matchMedia('(prefers-color-scheme: dark)').matches;");
      assert.equal(dark, scheme === "dark");
      await setWindowSize(driver, ...LARGE);
      await setHelp(driver, true);
      const faults = [];
      const collect = async (where) => {
        await transitionsDone(driver);
        for (const fault of await contrastFaults(driver)) faults.push(`${where}: ${fault}`);
        for (const fault of await controlFaults(driver)) faults.push(`${where}: ${fault}`);
        for (const fault of await lookFaults(driver)) faults.push(`${where}: ${fault}`);
      };
      await collect("welcome");
      await walkWithFailures(m, async (where) => {
        await collect(where);
        console.log(`screenshot: ${await screenshot(driver, `screens-contrast-${scheme}-${where.replace(/\W+/g, "-")}`)}`);
      });
      for (const step of ["env_check", "install", "configure", "verify", "done"]) {
        await openStep(driver, step);
        if (step === "verify") {
          await driver.executeScript(`
            for (const tick of document.querySelectorAll('[data-testid="verify-gateway-toggle"]')) if (!tick.checked) tick.click();`);
          await waitForTestId(driver, "verify-gateway");
        }
        await collect(step);
        if (step === "configure" || step === "verify") console.log(`screenshot: ${await screenshot(driver, `screens-contrast-${scheme}-${step}`)}`);
      }
      console.log(`screenshot: ${await screenshot(driver, `screens-contrast-${scheme}`)}`);
      assert.deepEqual([...new Set(faults)], []);
    });

    test("at the smallest size with help, check rows and results keep their parts apart", async () => {
      const { driver } = m;
      if (await isDisabled(driver, "step-done")) await walkWithFailures(m, async () => {});
      await setWindowSize(driver, ...SMALLEST);
      await setHelp(driver, true);
      const faults = [];
      for (const step of ["env_check", "install", "verify"]) {
        await openStep(driver, step);
        for (const fault of await layoutFaults(driver)) faults.push(`${step}: ${fault}`);
        console.log(`screenshot: ${await screenshot(driver, `screens-smallest-${scheme}-${step}`)}`);
      }
      await setWindowSize(driver, ...DEFAULT);
      assert.deepEqual(faults, []);
    });

    test("at the large size with help, the welcome screen's call to action has an edge of its own over the card it covers", async () => {
      const { driver } = m;
      await setWindowSize(driver, ...LARGE);
      await setHelp(driver, true);
      await switchLanguage(driver, "en");
      await openStep(driver, "welcome");
      const edge = await stickyStartEdge(driver, `screens-welcome-start-edge-${scheme}`);
      await setWindowSize(driver, ...DEFAULT);
      assert.ok(edge !== null, "no card lies under the call to action: the welcome screen fits the window");
      // A line apart from the card's surface above and the call to action's fill below, which
      // stands out from the card as much as the card's own border does.
      const apart = Math.min(edge.edge.surface, edge.edge.fill) >= 1.05 && edge.edge.surface >= edge.cardBorder * 0.95;
      assert.ok(apart, `the call to action's edge: ${JSON.stringify(edge)}`);
    });

    test("a log box's scrollbar is drawn for its dark surface", async () => {
      const { driver } = m;
      const bar = await logScrollbar(driver, `screens-log-scrollbar-${scheme}`);
      const lighter = bar.thumb !== null && bar.thumb[0] > bar.bg[0];
      assert.ok(lighter && bar.contrast >= 3, `the thumb reads ${bar.contrast?.toFixed(2)}:1 on the log: ${JSON.stringify(bar)}`);
    });
  });
}
