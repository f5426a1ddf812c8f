// The real window, driven through WebKitWebDriver: the window itself, the page's policy, the
// command bridge and events.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, test } from "node:test";
import { sharedByGroup, withStarted } from "../lib/group.mjs";
import { invoke, logFiles, startWindow } from "../../harness/session.mjs";

// Whether a file of the program's log folder holds `text`.
const logged = async (driver, text) =>
  (await logFiles(driver)).some((file) => readFileSync(file, "utf8").includes(text));

describe("the window", () => {
  const session = sharedByGroup(() => startWindow({ env: { QO_TEST_COMMANDS: "1" } }));

  test("is titled, opens at 1080x720 and cannot be made smaller than 900x600", async () => {
    const { driver } = session;
    assert.deepEqual(await invoke(driver, "plugin:window|title"), {
      ok: true,
      value: "Quorvalent Onboarding",
    });
    assert.equal(await driver.getTitle(), "Quorvalent Onboarding");
    const inner = await invoke(driver, "plugin:window|inner_size");
    assert.deepEqual(inner.value, { width: 1080, height: 720 });
    assert.deepEqual(await driver.executeScript("return [innerWidth, innerHeight];"), [1080, 720]);

    await driver.manage().window().setRect({ width: 500, height: 400 });
    const shrunk = await driver.manage().window().getRect();
    assert.equal(shrunk.width, 900);
    assert.equal(shrunk.height, 600);
    assert.deepEqual(await driver.executeScript("return [innerWidth, innerHeight];"), [900, 600]);

    await driver.manage().window().setRect({ width: 1080, height: 720 });
    assert.deepEqual((await invoke(driver, "plugin:window|inner_size")).value, {
      width: 1080,
      height: 720,
    });
  });

  test("shows the page", async () => {
    const { driver } = session;
    // WebDriver's own screenshot waits forever without GPU compositing: take the X screen instead.
    const dir = mkdtempSync(join(tmpdir(), "qo-shot-"));
    const file = join(dir, "window.png");
    const origin = (await invoke(driver, "plugin:window|inner_position")).value;
    execFileSync("import", ["-window", "root", "-crop", `1080x720+${origin.x}+${origin.y}`,
      "+repage", file]);
    const [width, height, colours] = execFileSync("identify", ["-format", "%w %h %k", file], {
      encoding: "utf8",
    })
      .trim()
      .split(" ")
      .map(Number);
    assert.deepEqual([width, height], [1080, 720]);
    // A blank or unpainted view has one or two colours; the page has text and a logo.
    assert.ok(colours > 16, `the screenshot has only ${colours} colours (${file})`);
    assert.ok(
      (await driver.executeScript("return document.body.innerText.trim().length")) > 0,
      "the page shows no text",
    );
    console.log(`screenshot: ${file}`);
  });

  test("is served under the policy with the shell script's digest, the first screen already in it", async () => {
    const { driver } = session;
    const served = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      fetch("/index.html").then(
        (r) => r.text().then((body) => done({ status: r.status, csp: r.headers.get("content-security-policy"),
                      type: r.headers.get("content-type"), body })),
        (e) => done({ error: String(e) }));`);
    assert.equal(served.status, 200);
    assert.equal(served.type, "text/html");
    // The window can paint the welcome screen before any script has run.
    assert.match(served.body, /<div id="root" data-first-screen="">.*data-testid="welcome-step"/s);
    assert.match(
      served.csp,
      /^default-src 'self'; img-src 'self' asset: \S+ data: https:; style-src 'self' 'unsafe-inline'; connect-src 'self' ipc: \S+; font-src 'self' data:; script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='$/,
    );
    assert.equal(await driver.executeScript("return window.isSecureContext"), true);
  });

  test("refuses an inline script and an outside fetch, applies an inline style", async () => {
    const { driver } = session;
    const outcome = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const violations = [];
      document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true;";
      document.body.appendChild(script);
      const box = document.createElement("div");
      box.setAttribute("style", "color: rgb(1, 2, 3)");
      document.body.appendChild(box);
      const styled = getComputedStyle(box).color;
      // Answers once the fetch has ended and both refusals have been reported.
      let fetched = null;
      const answer = () => {
        if (fetched === null || !["script-src", "connect-src"].every((d) => violations.some((v) => v.startsWith(d)))) return;
        done({ inline: window.__inlineRan === true, styled, fetch: fetched, violations });
      };
      document.addEventListener("securitypolicyviolation", answer);
      fetch("https://example.com/").then(() => "fetched", (e) => "refused: " + e.name).then((f) => {
        fetched = f;
        answer();
      });`);
    assert.equal(outcome.inline, false, "an inline script ran");
    assert.equal(outcome.styled, "rgb(1, 2, 3)");
    assert.match(outcome.fetch, /^refused/);
    assert.ok(outcome.violations.some((d) => d.startsWith("script-src")), String(outcome.violations));
    assert.ok(outcome.violations.some((d) => d.startsWith("connect-src")), String(outcome.violations));
  });

  test("keeps navigation inside the program's own page", async () => {
    const { driver } = session;
    await driver.executeScript("window.__stay = 1; window.open('https://example.com/'); " +
      "location.href = 'file:///etc/hostname';");
    // A last navigation, to an address no handler may open: the shell notes its refusal, and
    // decides in the order asked, so the ones before have been decided on by then.
    await driver.executeScript("location.href = 'ftp://127.0.0.1/last';");
    await driver.wait(() => logged(driver, "refused navigation to ftp://127.0.0.1/last"), 30000,
      "the last navigation was not refused");
    assert.equal(await driver.executeScript("return window.__stay"), 1);
    assert.match(await driver.getCurrentUrl(), /^quorvalent:\/\/localhost\//);
    assert.equal((await driver.getAllWindowHandles()).length, 1);
  });

  test("round-trips an own command and refuses unknown and ungranted ones", async () => {
    const { driver } = session;
    assert.deepEqual(await invoke(driver, "qo_test_echo", { a: [1, "b"], n: null }), {
      ok: true,
      value: { a: [1, "b"], n: null },
    });
    assert.deepEqual(await invoke(driver, "qo_test_fail", { text: "bad key" }), {
      ok: false,
      error: { code: "invalid_input", message: "invalid input: bad key", params: {} },
    });
    assert.deepEqual(await invoke(driver, "x"), { ok: false, error: "Command x not found" });
    assert.deepEqual(await invoke(driver, "plugin:dialog|open", { options: {} }), {
      ok: false,
      error: "Command plugin:dialog|open not allowed by ACL",
    });
    assert.deepEqual(await invoke(driver, "plugin:window|set_title", { value: "x" }), {
      ok: false,
      error: "Command plugin:window|set_title not allowed by ACL",
    });
    assert.deepEqual(await invoke(driver, "plugin:opener|open_url", { url: "file:///etc/passwd" }), {
      ok: false,
      error: "Not allowed to open url file:///etc/passwd",
    });
    const confirm = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.confirm("sure?").then(() => done("resolved"), (e) => done(e));`);
    assert.equal(confirm, "Command plugin:dialog|confirm not allowed by ACL");
  });

  test("refuses messages past the bridge's bounds and answers the next one", async () => {
    const { driver } = session;
    const answers = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const shell = window.__QO_SHELL__;
      const answer = (sent) => Promise.resolve(sent).then(
        (value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
      const nested = (depth) => {
        let v = {};
        for (let i = 0; i < depth; i++) v = { v };
        return v;
      };
      const sparse = [];
      sparse.length = 2 ** 32 - 1;
      // What the page's script refuses before sending, then what the shell itself refuses of a
      // message posted past the script (the script sends JSON text, nothing else).
      const viaScript = {
        typedArray: () => new Uint8Array(1e7),
        deep: () => nested(100000),
        sparse: () => sparse,
        elements: () => new Array(1e7).fill(0),
        text: () => "x".repeat(16 * 1024 * 1024),
      };
      const post = (message) => window.webkit.messageHandlers.qoInvoke.postMessage(message);
      const direct = {
        text: () => '{"cmd":"qo_test_echo","args":{"v":"' + "x".repeat(16 * 1024 * 1024) + '"}}',
        deep: () => '{"cmd":"qo_test_echo","args":' + "[".repeat(100000) + "]".repeat(100000) + "}",
        object: () => ({ cmd: "qo_test_echo", args: { v: 1 } }),
      };
      (async () => {
        const seen = {};
        for (const [name, make] of Object.entries(viaScript)) {
          seen[name] = await answer(shell.invoke("qo_test_echo", { v: make() }));
        }
        for (const [name, make] of Object.entries(direct)) {
          seen["direct " + name] = await answer(post(make()));
        }
        seen.after = await answer(shell.invoke("qo_test_echo", { v: [1, "b"] }));
        done(seen);
      })().catch((e) => done({ error: String(e) }));`);
    const tooLarge = { ok: false, error: "invalid shell message: larger than 16 MiB" };
    const tooDeep = { ok: false, error: "invalid shell message: nested deeper than 64 levels" };
    assert.deepEqual(answers, {
      typedArray: tooLarge,
      deep: tooDeep,
      sparse: tooLarge,
      elements: tooLarge,
      text: tooLarge,
      "direct text": { ok: true, value: tooLarge },
      "direct deep": { ok: true, value: tooDeep },
      "direct object": { ok: true, value: { ok: false, error: "invalid shell message" } },
      after: { ok: true, value: { v: [1, "b"] } },
    });
  });

  test("writes text to the clipboard", async () => {
    const { driver } = session;
    assert.deepEqual(
      await invoke(driver, "plugin:clipboard-manager|write_text", { text: "copied from the page" }),
      { ok: true, value: null },
    );
  });

  test("delivers events emitted on a worker thread to a listener, in order", async () => {
    const { driver } = session;
    const result = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const shell = window.__QO_SHELL__;
      const seen = [];
      (async () => {
        let all;
        const allSeen = new Promise((r) => (all = r));
        const handler = shell.transformCallback((message) => {
          seen.push(message);
          if (seen.length === 300) all();
        });
        // A second event, emitted after the last one of the first: once it is there, every
        // earlier event is too.
        let marked;
        const mark = new Promise((r) => (marked = r));
        await shell.invoke("plugin:event|listen",
          { event: "test://mark", target: { kind: "Any" }, handler: shell.transformCallback(() => marked()) });
        const eventId = await shell.invoke("plugin:event|listen",
          { event: "test://seq", target: { kind: "Any" }, handler });
        const answer = await shell.invoke("qo_test_emit", { event: "test://seq", count: 300 });
        await allSeen;
        await shell.invoke("plugin:event|unlisten", { event: "test://seq", eventId });
        const before = seen.length;
        await shell.invoke("qo_test_emit", { event: "test://seq", count: 5 });
        await shell.invoke("qo_test_emit", { event: "test://mark", count: 1 });
        await mark;
        done({ answer, eventId, count: before, after: seen.length,
               ordered: seen.every((m, i) => m.payload.seq === i),
               first: seen[0] });
      })().catch((e) => done({ error: String(e) }));`);
    assert.equal(result.error, undefined, result.error);
    assert.deepEqual(result.answer, { emitted: 300 });
    assert.equal(typeof result.eventId, "number");
    assert.equal(result.count, 300);
    assert.equal(result.ordered, true);
    assert.deepEqual(result.first, { event: "test://seq", id: result.eventId, payload: { seq: 0 } });
    assert.equal(result.after, 300, "events arrived after unlisten");
  });
});

describe("without test commands", () => {
  test("the test commands do not exist", async () => {
    await withStarted(startWindow, async ({ driver }) => {
      assert.deepEqual(await invoke(driver, "qo_test_echo", {}), {
        ok: false,
        error: "Command qo_test_echo not found",
      });
    });
  });
});
