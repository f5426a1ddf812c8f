// The configure screen in the real window, reached as a new user would from the welcome screen:
// the company gateway is a loopback HTTPS server with a certificate made by the test, which
// records what reaches it; a recording `xdg-open` stands first on the program's PATH; the Codex
// config.toml goes into the temporary home.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";
import { sharedByGroup, withStarted } from "../lib/group.mjs";
import { startMachine } from "../lib/machine.mjs";
import { DRAWS_OWN_TEXT, drawnText } from "../lib/drawn.mjs";
import { screenshot } from "../lib/layout.mjs";
import { byTestId, click, clickWhenEnabled, exists, switchLanguage, textOf, waitFor, waitForTestId } from "../lib/page.mjs";
import { recordFromStart, recordStates, recordedStates, sentMessages, waitForSettled } from "../lib/record.mjs";
import { Key, logFiles } from "../../harness/session.mjs";
import { walkToConfigure } from "../lib/walks.mjs";

const KEY = "sk-e2eConfigureKey4d9b7c21";
const KEY_MASKED = "sk-****7c21";
const MODELS = ["m-small", "m-large"];

// Every tool is there; the gateway lists two models and answers the probe with the status the
// test sets (200 at first).
async function startConfigureMachine(env = {}) {
  const received = [];
  let probeStatus = 200;
  const m = await startMachine({
    server: "https",
    opener: true,
    env,
    settings: (doc, gateway) => {
      doc.gateway.baseUrl = `${gateway.url}v1`;
      doc.gateway.claudeCode.baseUrl = gateway.url.replace(/\/$/, "");
    },
    prepare: ({ server: gateway }) => {
      const record = (request) =>
        received.push({ method: request.method, path: new URL(request.url, gateway.url).pathname, authorization: request.headers.authorization ?? null });
      gateway.on("/v1/models", (request, response) => {
        record(request);
        response.writeHead(200, { "content-type": "application/json" });
        response.end(JSON.stringify({ data: MODELS.map((id) => ({ id })) }));
      });
      gateway.on("/v1/responses", (request, response) => {
        record(request);
        request.resume();
        request.on("end", () => {
          response.writeHead(probeStatus, { "content-type": "application/json" });
          response.end(probeStatus === 200 ? "{}" : JSON.stringify({ error: { message: "invalid api key" } }));
        });
      });
    },
  });
  return {
    ...m,
    received,
    baseUrl: `${m.server.url}v1`,
    setProbeStatus: (status) => {
      probeStatus = status;
    },
    configFile: join(m.home.root, ".codex", "config.toml"),
  };
}

// From the welcome screen, with the shell messages recorded, through the checks and the install
// screen to the configure screen. What the checks found missing (the desktop client) is skipped:
// this user configures first.
async function reachConfigure({ driver }) {
  await recordFromStart(driver);
  await walkToConfigure(driver);
}

// The tool tabs whose aria-controls names no element of the page, by their text.
const tabsControllingNothing = (driver) =>
  driver.executeScript(
    `return [...document.querySelectorAll('[role="tab"][aria-controls]')]
       .filter((tab) => document.getElementById(tab.getAttribute('aria-controls')) === null)
       .map((tab) => tab.textContent.trim());`,
  );

const stepCodes = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll('[data-testid="guide-steps"] [data-step]')].map((e) => e.getAttribute('data-step'));`);

async function typeKey(driver, text) {
  if (!(await byTestId(driver, "api-key-clear").getAttribute("disabled"))) await click(driver, "api-key-clear");
  await byTestId(driver, "api-key-input").sendKeys(text);
}

const lastSent = async (driver, cmd) => (await sentMessages(driver)).filter((entry) => entry.cmd === cmd).at(-1);

// Where the document draws `secret`: its texts, attributes and the values its fields draw, but for
// the value of the field `allowed` names (a test id). A field with the masked text laid over it
// holds its whole text but draws none of it.
const shownAt = (driver, secret, allowed = null) =>
  driver.executeScript(
    `const [secret, allowed] = arguments, places = [];
     ${DRAWS_OWN_TEXT}
     const field = allowed && document.querySelector('[data-testid="' + allowed + '"]');
     const hidden = (node) => (node.tagName === 'INPUT' || node.tagName === 'TEXTAREA') && !drawsOwnText(node);
     const walker = document.createTreeWalker(document.documentElement, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
     for (let node = walker.currentNode; node; node = walker.nextNode()) {
       if (node.nodeType === Node.TEXT_NODE) {
         if (node.textContent.includes(secret) && !hidden(node.parentElement)) places.push('text in ' + node.parentElement.tagName);
         continue;
       }
       for (const a of node.attributes) if (a.value.includes(secret) && !(a.name === 'value' && hidden(node))) places.push(node.tagName + '@' + a.name);
       if (node !== field && !hidden(node) && typeof node.value === 'string' && node.value.includes(secret)) places.push(node.tagName + ' value');
     }
     if (document.title.includes(secret)) places.push('title');
     return places;`,
    secret,
    allowed,
  );

// Where the key is in the document: anywhere but the value its own input holds.
const keyLeaks = (driver) => shownAt(driver, KEY, "api-key-input");

// The key is in no DOM node but its input, nor in the log or a recorded telemetry event.
async function assertKeyKeptIn(driver) {
  assert.deepEqual(await keyLeaks(driver), []);
  const events = (await sentMessages(driver)).filter((entry) => entry.cmd === "track_event");
  assert.ok(!JSON.stringify(events).includes(KEY), "a telemetry event holds the key");
  for (const file of await logFiles(driver)) assert.ok(!readFileSync(file, "utf8").includes(KEY), `${file} holds the key`);
}

function readToml(file) {
  const script = "import json, sys, tomllib; print(json.dumps(tomllib.load(open(sys.argv[1], 'rb'))))";
  return JSON.parse(execFileSync("python3", ["-c", script, file], { encoding: "utf8" }));
}

// The gateway values' rows that show a value to copy (not those being edited), in page script:
// `rows`, what a row's Copy last did as its status line tells ("idle", "copied" or "failed"), the
// left and right edges of the row's value box and buttons, and a selector of its Copy.
const VALUE_ROWS = `
  const list = document.querySelector('[data-testid="gateway-values"] .gateway-values');
  const rows = [...list.querySelectorAll('.value-field__row:not(:has(input))')];
  const copyOf = (row) => {
    const status = row.closest('.value-field').querySelector('[role="status"]');
    if (status.textContent.trim() === '') return 'idle';
    return status.classList.contains('visually-hidden') ? 'copied' : 'failed';
  };
  const partsOf = (row) => [...row.children].map((e) => {
    const r = e.getBoundingClientRect();
    const name = e.matches('button') ? '"' + e.innerText.trim() + '"' : 'the value box';
    return { name, left: Math.round(r.left * 10) / 10, right: Math.round(r.right * 10) / 10 };
  });
  const copySelectorOf = (row) => {
    const entry = [...list.children].findIndex((e) => e.contains(row)) + 1;
    return '[data-testid="gateway-values"] .gateway-values > :nth-child(' + entry + ') .value-field__row > button:last-child';
  };`;

describe("the configure screen of a new user", () => {
  const m = sharedByGroup(startConfigureMachine, reachConfigure);

  test("each tool and branch shows its steps and cards; the key is gone after another tab", async () => {
    const { driver } = m;
    assert.deepEqual(await tabsControllingNothing(driver), []);
    assert.equal((await stepCodes(driver)).length, 11);
    assert.ok(await exists(driver, "cc-switch-import"));
    assert.ok(await exists(driver, "codex-config"));
    await click(driver, "branch-chatgpt_login");
    assert.deepEqual(await stepCodes(driver), [
      "open_cc_switch", "select_tool_tab", "add_official_provider", "login_chatgpt", "apply_codex_config", "close_terminals", "verify",
    ]);
    assert.equal(await exists(driver, "cc-switch-import"), false);

    await byTestId(driver, "api-key-input").sendKeys(KEY);
    await click(driver, "configure-tab-claude-code");
    await waitForTestId(driver, "tool-guide-claude-code");
    assert.deepEqual(await tabsControllingNothing(driver), []);
    assert.equal((await stepCodes(driver)).length, 9);
    assert.equal(await exists(driver, "codex-config"), false);
    assert.ok(await exists(driver, "cc-switch-import"));
    await click(driver, "configure-tab-codex");
    await waitForTestId(driver, "tool-guide-codex");
    assert.equal(await byTestId(driver, "api-key-input").getAttribute("value"), "");
    assert.equal((await stepCodes(driver)).length, 11);
  });

  test("Copy leaves its row's value box and buttons where they were, in both languages", async () => {
    const { driver } = m;
    const moved = new Set();
    for (const lang of ["en", "zh-CN"]) {
      await switchLanguage(driver, lang);
      await waitFor(driver, `${VALUE_ROWS} return rows.length > 0 && rows.every((row) => copyOf(row) === 'idle');`, {
        message: "a Copy still shows that it copied",
      });
      await recordStates(driver, "value-rows", `${VALUE_ROWS} return rows.map((row) => ({ copy: copyOf(row), parts: partsOf(row) }));`);
      const copies = await driver.executeScript(`${VALUE_ROWS} return rows.map(copySelectorOf);`);
      for (const [i, copy] of copies.entries()) {
        await clickWhenEnabled(driver, copy);
        const done = await waitFor(driver, "return window.__qoStates['value-rows'].map((rows) => rows[arguments[0]].copy).find((copy) => copy !== 'idle');", {
          args: [i],
          message: `the Copy of row ${i + 1} did not answer`,
        });
        assert.equal(done, "copied", `${lang}: the Copy of row ${i + 1} failed`);
      }
      // Every layout the rows had, the copied labels' included, against the one before any copy.
      const [first, ...later] = await recordedStates(driver, "value-rows");
      for (const rows of later) {
        rows.forEach((row, r) =>
          row.parts.forEach((part, p) => {
            const was = first[r].parts[p];
            if (part.left !== was.left || part.right !== was.right) {
              moved.add(`${lang}: ${was.name} of row ${r + 1} from ${was.left}–${was.right} to ${part.left}–${part.right}`);
            }
          }),
        );
      }
    }
    await driver.executeScript("window.__qoStateObservers['value-rows'].disconnect();");
    await switchLanguage(driver, "en");
    assert.deepEqual([...moved], []);
  });

  test("a key with a trailing blank is judged without a request; a clean one reaches the gateway", async () => {
    const { driver } = m;
    await click(driver, "value-base-url-edit");
    await byTestId(driver, "value-base-url-input").sendKeys("  ");
    await click(driver, "value-base-url-done");
    await typeKey(driver, `${KEY} `);
    await click(driver, "connectivity-test");
    await waitForTestId(driver, "connectivity-report");
    const sent = await lastSent(driver, "test_connectivity");
    assert.equal(sent.args.request.apiKey, `${KEY} `);
    assert.equal(sent.args.request.baseUrl, m.baseUrl);
    assert.ok(await exists(driver, "connectivity-not-sent"));
    assert.equal(
      await driver.executeScript(`return !!document.querySelector('[data-testid="key-verdict"] [data-issue="leading_or_trailing_whitespace"]');`),
      true,
    );
    assert.deepEqual(m.received, []);

    await typeKey(driver, KEY);
    await click(driver, "connectivity-test");
    await waitForTestId(driver, "gateway-check");
    const paths = m.received.map((entry) => `${entry.method} ${entry.path}`).sort();
    assert.deepEqual(paths, ["GET /v1/models", "POST /v1/responses"]);
    for (const entry of m.received) assert.equal(entry.authorization, `Bearer ${KEY}`);

    await click(driver, "model-fetch");
    await waitFor(driver, `return document.querySelector('[data-model="m-large"]');`);
    await clickWhenEnabled(driver, '[data-model="m-large"]', { fromPage: true });
    await waitForTestId(driver, "model-picked");
    assert.match(await textOf(driver, "value-model"), /m-large/);
    assert.match(
      await driver.executeScript(`return document.querySelector('[data-step="set_model"]').textContent;`),
      /In “Model” enter: m-large\..*m-large/s,
    );
    await waitFor(driver, `return document.querySelector('[data-testid="config-text"]').value.includes('model = "m-large"');`);
    await assertKeyKeptIn(driver);
  });

  test("apply asks for the key, writes it whole after a masked preview, and restore brings the earlier text back", async () => {
    const { driver } = m;
    rmSync(join(m.home.root, ".codex"), { recursive: true, force: true });
    await click(driver, "api-key-clear");
    await click(driver, "config-apply-button");
    await waitForTestId(driver, "config-needs-key");
    assert.equal(await exists(driver, "config-apply-dialog"), false);

    await byTestId(driver, "api-key-input").sendKeys(` ${KEY} `);
    await click(driver, "config-apply-button");
    await waitForTestId(driver, "config-apply-dialog");
    const preview = await textOf(driver, "config-apply-preview");
    assert.ok(preview.includes(`experimental_bearer_token = "${KEY_MASKED}"`), preview);
    assert.ok(!preview.includes(KEY));
    await click(driver, "config-apply-dialog-confirm");
    await waitForTestId(driver, "config-applied");
    const first = readFileSync(m.configFile, "utf8");
    const parsed = readToml(m.configFile);
    assert.equal(parsed.model_providers.cliproxyapi.experimental_bearer_token, KEY);
    assert.equal(parsed.model, "m-large");
    await waitFor(driver, `return document.querySelector('[data-testid="config-status-text"]')?.textContent === 'already the latest template';`);

    // A hand edit: a line typed at the end of the text.
    await driver.executeScript(
      `const text = document.querySelector('[data-testid="config-text"]');
       text.focus();
       text.setSelectionRange(text.value.length, text.value.length);`,
    );
    await byTestId(driver, "config-text").sendKeys("# mine\n");
    await waitForTestId(driver, "config-edited");
    await waitFor(driver, `return document.querySelector('[data-testid="config-status-text"]')?.textContent.startsWith('differs from the template');`);

    await click(driver, "config-apply-button");
    await click(driver, "config-apply-dialog-confirm");
    await waitFor(driver, `return document.querySelector('[data-testid="config-applied"]')?.textContent.includes('backed up as');`);
    assert.match(await textOf(driver, "config-applied"), /config\.toml\.quorvalent-\d{8}-\d{6}\.bak/);
    assert.ok(readFileSync(m.configFile, "utf8").includes("# mine"));

    await click(driver, "config-restore-button");
    await waitForTestId(driver, "config-restore-dialog");
    await click(driver, "config-restore-dialog-confirm");
    await waitForTestId(driver, "config-restored");
    assert.equal(readFileSync(m.configFile, "utf8"), first);
    await assertKeyKeptIn(driver);
  });

  test("import shows the masked link and hands the opener the full key; a failing opener keeps the dialog", async () => {
    const { driver } = m;
    await typeKey(driver, KEY);
    m.opener.fail(true);
    await click(driver, "import-button");
    await waitForTestId(driver, "import-dialog");
    const link = await driver.executeScript(`return document.querySelector('[data-testid="import-dialog"] .value-field__value').textContent;`);
    assert.equal(new URL(link).searchParams.get("apiKey"), KEY_MASKED);
    await click(driver, "import-dialog-confirm");
    await waitForTestId(driver, "import-open-failed");
    assert.ok(await exists(driver, "import-dialog"));

    m.opener.fail(false);
    await click(driver, "import-dialog-confirm");
    await waitForTestId(driver, "import-sent");
    const calls = m.opener.calls();
    assert.equal(calls.length, 2);
    for (const args of calls) {
      assert.equal(args.length, 1);
      assert.ok(new URL(args[0]).searchParams.get("apiKey") === KEY, args[0]);
    }
    await assertKeyKeptIn(driver);
  });
});

const baseUrlInput = (driver) => byTestId(driver, "value-base-url-input");
const baseUrlDrawn = (driver) => drawnText(driver, '[data-testid="value-base-url-input"]');

// Opens the base-URL row for editing (when it is not open) and gives its field the focus with a
// click, as a user does.
async function focusBaseUrl(driver) {
  if (await exists(driver, "value-base-url-edit")) await click(driver, "value-base-url-edit");
  await baseUrlInput(driver).click();
}

// Empties the focused field and types `text` into it key by key.
async function retypeBaseUrl(driver, text) {
  await baseUrlInput(driver).sendKeys(Key.chord(Key.CONTROL, "a"));
  await baseUrlInput(driver).sendKeys(Key.BACK_SPACE);
  await baseUrlInput(driver).sendKeys(text);
}

// Leaves the field with Tab, as a user does.
async function leaveBaseUrl(driver) {
  await baseUrlInput(driver).sendKeys(Key.TAB);
  await waitFor(driver, `return document.activeElement !== document.querySelector('[data-testid="value-base-url-input"]');`);
}

// Waits until what follows the address (the config.toml text, the steps) has been asked for and drawn.
async function waitForTemplateOf(driver, address) {
  await waitFor(
    driver,
    `return window.__qoSent.some((m) => m.cmd === 'get_codex_config_template' && m.args.request.baseUrl === arguments[0] && m.settled);`,
    { args: [address] },
  );
  await waitForSettled(driver);
}

// What the row's Copy button puts on the clipboard, once the row is closed.
async function copiedBaseUrl(driver) {
  await click(driver, "value-base-url-done");
  const before = (await sentMessages(driver)).length;
  await clickWhenEnabled(driver, '[data-testid="value-base-url"] button', { text: "Copy" });
  const copy = await waitFor(
    driver,
    `return window.__qoSent.slice(arguments[0]).find((m) => m.cmd === 'plugin:clipboard-manager|write_text');`,
    { args: [before] },
  );
  return copy.args.text;
}

describe("a gateway address with a password in the base-URL field", () => {
  const m = sharedByGroup(startConfigureMachine, reachConfigure);
  const withLogin = (login) => m.baseUrl.replace("https://", `https://${login}@`);
  const masked = () => m.baseUrl.replace("https://", "https://[REDACTED]@");

  test("typed key by key, it is drawn masked once the field is left and copied and tested whole", async () => {
    const { driver } = m;
    const whole = withLogin("alice:hunter2plain");
    await focusBaseUrl(driver);
    await retypeBaseUrl(driver, whole);
    assert.equal(await baseUrlDrawn(driver), whole);
    await leaveBaseUrl(driver);
    assert.equal(await baseUrlDrawn(driver), masked());
    assert.deepEqual(await shownAt(driver, "hunter2"), []);
    // What a screen reader reads of the field is its whole value.
    assert.equal(await baseUrlInput(driver).getAttribute("value"), whole);

    assert.equal(await copiedBaseUrl(driver), whole);
    await typeKey(driver, KEY);
    const before = (await sentMessages(driver)).length;
    await click(driver, "connectivity-test");
    const sent = await waitFor(driver, `return window.__qoSent.slice(arguments[0]).find((m) => m.cmd === 'test_connectivity');`, { args: [before] });
    assert.equal(sent.args.request.baseUrl, whole);
    await waitForTemplateOf(driver, whole);
    assert.deepEqual(await shownAt(driver, "hunter2"), []);
  });

  test("a slip inside the password, deleted or undone, leaves the address as it was", async () => {
    const { driver } = m;
    const whole = withLogin("alice:hunter2plain");
    await focusBaseUrl(driver);
    assert.equal(await baseUrlDrawn(driver), whole);
    const input = baseUrlInput(driver);
    await input.sendKeys(Key.HOME, ...Array("https://alice:".length).fill(Key.ARROW_RIGHT), "x");
    assert.equal(await baseUrlDrawn(driver), withLogin("alice:xhunter2plain"));
    await input.sendKeys(Key.BACK_SPACE, "y");
    // What Ctrl+Z runs (the automation session's keys do not pass through the window's own key
    // handling, which runs it).
    await driver.executeScript("document.execCommand('undo');");
    assert.equal(await baseUrlDrawn(driver), whole);
    await leaveBaseUrl(driver);
    assert.equal(await baseUrlDrawn(driver), masked());
    assert.equal(await copiedBaseUrl(driver), whole);
  });

  test("a new login typed over the old one is held as typed", async () => {
    const { driver } = m;
    const oldLogin = "alice:hunter2plain";
    await focusBaseUrl(driver);
    const input = baseUrlInput(driver);
    await input.sendKeys(Key.HOME, ...Array("https://".length).fill(Key.ARROW_RIGHT));
    await driver.actions().keyDown(Key.SHIFT).sendKeys(...Array(oldLogin.length).fill(Key.ARROW_RIGHT)).keyUp(Key.SHIFT).perform();
    assert.equal(await driver.executeScript("const e = document.activeElement; return e.value.slice(e.selectionStart, e.selectionEnd);"), oldLogin);
    await input.sendKeys("bob:n3w-Pw0rd");
    await leaveBaseUrl(driver);
    assert.equal(await baseUrlDrawn(driver), masked());
    assert.deepEqual(await shownAt(driver, "n3w-Pw0rd"), []);
    assert.equal(await copiedBaseUrl(driver), withLogin("bob:n3w-Pw0rd"));
  });

  test("a password with an apostrophe or an unencoded @ is never drawn once the field is left", async () => {
    const { driver } = m;
    for (const [login, password] of [["team:it's-Pw9", "it's-Pw9"], ["bob:p@ss!w0rd", "ss!w0rd"]]) {
      await focusBaseUrl(driver);
      await retypeBaseUrl(driver, withLogin(login));
      await leaveBaseUrl(driver);
      assert.equal(await baseUrlDrawn(driver), masked());
      await waitForTemplateOf(driver, withLogin(login));
      assert.deepEqual(await shownAt(driver, password), []);
      assert.equal(await copiedBaseUrl(driver), withLogin(login));
      assert.deepEqual(await shownAt(driver, password), []);
    }
  });
});

describe("the configure screen's pictures", () => {
  for (const scheme of ["light", "dark"]) {
    test(`a failing probe and the apply dialog, ${scheme}, in both languages`, async () => {
      const env = scheme === "dark" ? { GTK_THEME: "Adwaita:dark" } : {};
      await withStarted(() => startConfigureMachine(env), async (m) => {
        const { driver } = m;
        await reachConfigure(m);
        m.setProbeStatus(401);
        await byTestId(driver, "api-key-input").sendKeys(KEY);
        for (const lang of ["en", "zh-CN"]) {
          await switchLanguage(driver, lang);
          await click(driver, "connectivity-test");
          await waitFor(driver, `return document.querySelector('[data-testid="gateway-check"]')?.getAttribute('data-status') === 'fail';`);
          await driver.executeScript(`document.querySelector('[data-testid="gateway-check"]').scrollIntoView({ block: 'center' });`);
          console.log(`screenshot: ${await screenshot(driver, `configure-probe-failed-${lang}-${scheme}`)}`);
          await click(driver, "config-apply-button");
          await waitForTestId(driver, "config-apply-dialog");
          console.log(`screenshot: ${await screenshot(driver, `configure-apply-dialog-${lang}-${scheme}`)}`);
          await click(driver, "config-apply-dialog-cancel");
        }
      });
    });
  }
});
