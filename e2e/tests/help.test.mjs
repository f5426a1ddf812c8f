// The help panel in the real window, tried as a new user would: with the documents site closed
// (the built-in copies answer), with a loopback site serving its own index and pages, and with the
// index command failing.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { describe, test } from "node:test";
import { sharedByGroup } from "../lib/group.mjs";
import { closedPortUrl, listenOnLoopback, startMachine } from "../lib/machine.mjs";
import { layoutFaults, screenshot, setWindowSize } from "../lib/layout.mjs";
import { click, clickWhenEnabled, switchLanguage, waitFor, waitForTestId } from "../lib/page.mjs";
import { recordedStates, recordFromStart, recordStates, waitForSettled } from "../lib/record.mjs";
import { startChecks } from "../lib/walks.mjs";

const WIDE_TABLE = [
  `| ${Array.from({ length: 12 }, (_, i) => `column-${i}-with-a-long-name`).join(" | ")} |`,
  `|${" --- |".repeat(12)}`,
  `| ${Array.from({ length: 12 }, (_, i) => `value-${i}`).join(" | ")} |`,
].join("\n");

// The site's pages: one page holding every kind of link, raw HTML and a wide table.
const LINKS_PAGE = `# Links

Jump: [Verify now](wizard://verify/) · [the FAQ](faq.md#x) · [write to IT](mailto:it@example.com) · [vendor docs](HTTPS://Example.com/Docs)

The zebracorn word lives only on this page.

<script>document.title = "script ran"</script>

<button data-testid="injected">Press</button>

${WIDE_TABLE}
`;

const section = (id, title, wizardStep = null) => ({ id, title, path: `${id}.md`, lang: "en", wizardStep });
const SITE = {
  "index.json": {
    type: "application/json",
    body: JSON.stringify({
      sections: [
        section("overview", "Overview"),
        section("links", "Every kind of link"),
        section("faq", "FAQ"),
        section("verify", "Verify", "verify"),
        section("unopened", "A page nobody opened"),
      ],
    }),
  },
  "overview.md": { type: "text/markdown", body: "# Overview\n\nStart here.\n" },
  "links.md": { type: "text/markdown", body: LINKS_PAGE },
  "faq.md": { type: "text/markdown", body: "# FAQ\n\n## x\n\nAnswers.\n" },
  "verify.md": { type: "text/markdown", body: "# Verify\n\nRun the checks.\n" },
  "unopened.md": { type: "text/markdown", body: "# A page nobody opened\n\nThe narwhal hides here.\n" },
};

// A loopback server answering the documents site for both languages (same texts) and 200 "{}"
// to anything else the settings point at it.
async function startDocsSite() {
  const server = createServer((request, response) => {
    const match = /\/(en|zh-CN)\/([a-z.]+)$/.exec(request.url ?? "");
    const file = match ? SITE[match[2]] : undefined;
    response.writeHead(200, { "content-type": file ? file.type : "application/json" });
    response.end(file ? file.body : "{}");
  });
  return { url: await listenOnLoopback(server), close: () => new Promise((done) => server.close(done)) };
}

// The documents site on a loopback port on which nothing listens.
const siteOutOfReach = async () => ({ url: await closedPortUrl() });

// A machine without Node.js (so the install screen has its card) whose "xdg-open" notes what it
// was asked to open, for the whole group; every web address points at what `server()` answers
// (the documents site or a closed port). The shell messages are recorded from the start screen on.
const helpMachineForGroup = (server, env = {}) =>
  sharedByGroup(
    async () => startMachine({ tools: { node: { where: "nowhere" } }, server: await server(), opener: true, env }),
    ({ driver }) => recordFromStart(driver),
  );

// The section whose page the panel shows, once its page has arrived.
function waitForSection(driver, id, lang = null) {
  return waitFor(
    driver,
    `const [id, lang] = arguments;
     const panel = document.querySelector('[data-testid="help-panel-content"]');
     const article = panel && panel.querySelector('article');
     return !!article && article.getAttribute('data-section-id') === id && (lang === null || panel.getAttribute('data-lang') === lang) &&
       !!article.querySelector('[data-testid="help-markdown"]');`,
    { args: [id, lang], message: `the help panel did not show "${id}"` },
  );
}

const badge = (driver) =>
  driver.executeScript(
    `const b = document.querySelector('[data-testid="help-source"]'); return b && [b.getAttribute('data-source'), b.textContent];`,
  );

const helpTitle = (driver) => driver.executeScript(`return document.getElementById('help-page-title').textContent;`);

// Picks a topic in the tree, scrolled into the tree's own view first.
async function clickTopic(driver, id) {
  const item = `[data-testid="help-tree"] [data-section-id="${id}"]`;
  await driver.executeScript("document.querySelector(arguments[0]).scrollIntoView({ block: 'nearest' });", item);
  await clickWhenEnabled(driver, item);
}

async function openHelpFromHeader(driver) {
  await click(driver, "help-button");
  await waitForTestId(driver, "help-panel-content");
}

async function checkLayout(driver, name, faults) {
  for (const root of ["main-area", "help-panel"]) {
    for (const fault of await layoutFaults(driver, { root, sideways: ".markdown__table-box" })) faults.push(`${name}: ${fault}`);
  }
  console.log(`screenshot: ${await screenshot(driver, name)}`);
}

describe("help with the documents site out of reach", () => {
  const m = helpMachineForGroup(siteOutOfReach);

  test("the header opens the current step's topic, a help link its own, and both survive steps and languages", async () => {
    const { driver } = m;
    await openHelpFromHeader(driver);
    await waitForSection(driver, "overview");
    assert.deepEqual(await badge(driver), ["bundled", "Built-in copy"]);
    await clickTopic(driver, "faq");
    await waitForSection(driver, "faq");
    await click(driver, "help-close");

    await startChecks(driver);
    await click(driver, "fix-install", '[data-testid="check-row-node"]');
    await waitForTestId(driver, "install-step");

    // From the header on the install screen: the install topic, not the FAQ read before.
    await openHelpFromHeader(driver);
    await waitForSection(driver, "install-node");
    assert.equal(await helpTitle(driver), "Install Node.js");

    await clickWhenEnabled(driver, '[data-testid="main-area"] [data-help-section="one-click"]');
    await waitForSection(driver, "one-click");
    // Another step keeps the topic: the panel shows no other section, however long it is watched.
    await recordStates(driver, "help", `return document.querySelector('[data-testid="help-panel-content"] article')?.getAttribute('data-section-id');`);
    await click(driver, "step-env_check");
    await waitForTestId(driver, "env-check-step");
    await waitForSettled(driver);
    await waitForSection(driver, "one-click");
    assert.deepEqual([...new Set((await recordedStates(driver, "help")).filter((id) => id != null))], ["one-click"]);

    await clickTopic(driver, "verify");
    await waitForSection(driver, "verify");
    await switchLanguage(driver, "zh-CN");
    await waitForSection(driver, "verify", "zh-CN");
    assert.notEqual(await helpTitle(driver), "Apply & verify");
    assert.deepEqual(await badge(driver), ["bundled", "内置副本"]);

    const faults = [];
    await setWindowSize(driver, 900, 600);
    await checkLayout(driver, "help-builtin-zh-CN", faults);
    await switchLanguage(driver, "en");
    await waitForSection(driver, "verify", "en");
    await checkLayout(driver, "help-builtin-en", faults);
    assert.deepEqual(faults, []);
  });
});

describe("help from a documents site", () => {
  const m = helpMachineForGroup(startDocsSite, { GTK_THEME: "Adwaita:dark" });

  test("links select topics, jump to steps or open the browser; raw HTML leaves nothing; search reads opened pages", async () => {
    const { driver } = m;
    await setWindowSize(driver, 900, 600);
    await openHelpFromHeader(driver);
    await waitForSection(driver, "overview");
    assert.deepEqual(await badge(driver), ["remote", "Online"]);
    await clickTopic(driver, "links");
    await waitForSection(driver, "links");

    const page = await driver.executeScript(`
      const view = document.querySelector('[data-testid="help-markdown"]');
      const link = (text) => [...view.querySelectorAll('[data-link-kind]')].find((e) => e.textContent.startsWith(text));
      const mail = link('write to IT');
      const box = view.querySelector('.markdown__table-box');
      return {
        kinds: ['Verify now', 'the FAQ', 'write to IT', 'vendor docs'].map((text) => link(text).getAttribute('data-link-kind')),
        anchors: view.querySelectorAll('a').length,
        injected: view.querySelectorAll('script, [data-testid="injected"]').length,
        title: document.title,
        mail: [mail.tagName, mail.title, getComputedStyle(mail).textDecorationStyle],
        tableScrolls: box.scrollWidth > box.clientWidth,
      };`);
    assert.deepEqual(page.kinds, ["step", "section", "unsupported", "external"]);
    assert.equal(page.anchors, 0);
    assert.equal(page.injected, 0);
    assert.notEqual(page.title, "script ran");
    assert.deepEqual(page.mail, ["SPAN", "This link cannot be opened from here", "dotted"]);
    assert.equal(page.tableScrolls, true);

    const faults = [];
    await checkLayout(driver, "help-site-dark-en", faults);
    await switchLanguage(driver, "zh-CN");
    await waitForSection(driver, "links", "zh-CN");
    await checkLayout(driver, "help-site-dark-zh-CN", faults);
    assert.deepEqual(faults, []);
    await switchLanguage(driver, "en");
    await waitForSection(driver, "links", "en");

    // The browser gets the address with a lower-case scheme.
    await clickWhenEnabled(driver, '[data-testid="help-markdown"] [data-link-kind="external"]');
    await driver.wait(async () => m.opener.opened().length > 0, 30000, "nothing was opened");
    assert.deepEqual(m.opener.opened(), ["https://Example.com/Docs"]);

    // Search: a word of a page read is found, one of a page never opened is not.
    const search = await driver.findElement({ css: '[data-testid="help-search"]' });
    await search.sendKeys("zebracorn");
    const found = await waitFor(
      driver,
      `const items = document.querySelectorAll('[data-testid="help-tree"] [data-section-id]');
       return items.length > 0 && [...items].map((e) => e.getAttribute('data-section-id'));`,
    );
    assert.deepEqual(found, ["links"]);
    await search.clear();
    await search.sendKeys("narwhal");
    const none = await waitFor(driver, `const e = document.querySelector('[data-testid="help-tree-empty"]'); return e && e.textContent;`);
    assert.equal(none, "No topics match “narwhal”");
    await driver.executeScript(`
      const input = document.querySelector('[data-testid="help-search"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '');
      input.dispatchEvent(new Event('input', { bubbles: true }));`);

    // A section link selects its topic, shown from its top; a step link leads to the step, shown
    // from its top too.
    const topOfContent = () => driver.executeScript(`return document.querySelector('[data-testid="help-content"]').scrollTop;`);
    const scrolled = await driver.executeScript(`
      const content = document.querySelector('[data-testid="help-content"]');
      content.scrollTop = content.scrollHeight;
      return content.scrollTop;`);
    await clickWhenEnabled(driver, '[data-testid="help-content"] [data-link-kind="section"]', { fromPage: true });
    assert.ok(scrolled > 0, "the page fits: nothing to scroll");
    await waitForSection(driver, "faq");
    assert.equal(await topOfContent(), 0);
    await clickTopic(driver, "links");
    await waitForSection(driver, "links");
    await driver.executeScript(`const main = document.querySelector('[data-testid="main-area"]'); main.scrollTop = main.scrollHeight;`);
    await clickWhenEnabled(driver, '[data-testid="help-markdown"] [data-link-kind="step"]');
    await waitFor(driver, `return document.querySelector('[data-testid="step-verify"]').getAttribute('aria-current') === 'step';`);
    assert.equal(await driver.executeScript(`return document.querySelector('[data-testid="main-area"]').scrollTop;`), 0);
    await waitForSection(driver, "links");
  });
});

describe("help when the index cannot be had", () => {
  const m = helpMachineForGroup(siteOutOfReach, { QO_TEST_FAIL_COMMANDS: "fetch_docs_index" });

  test("the panel shows the error with a retry", async () => {
    const { driver } = m;
    await openHelpFromHeader(driver);
    const alert = await waitFor(
      driver,
      `const a = document.querySelector('[data-testid="help-content"] [role="alert"]');
       return a && [a.textContent, !!a.querySelector('button')];`,
    );
    assert.match(alert[0], /^Help could not be loaded/);
    assert.match(alert[0], /fetch_docs_index failed on request of QO_TEST_FAIL_COMMANDS/);
    assert.equal(alert[1], true);
    assert.equal(await driver.executeScript(`return !!document.querySelector('[data-testid="help-tree"]');`), false);
  });
});
