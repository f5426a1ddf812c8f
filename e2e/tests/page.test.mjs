// The page's frame in the real window: the language it starts in and keeps, the start-up error,
// and how the frame looks in both languages.
import assert from "node:assert/strict";
import { test } from "node:test";
import { withStarted } from "../lib/group.mjs";
import { INSTALLER_LANGUAGE_KEY, writeRegistry } from "../lib/machine.mjs";
import { screenshot } from "../lib/layout.mjs";
import {
  click,
  clickFromPage,
  clickWhenEnabled,
  exists,
  pageLanguage,
  textOf,
  waitFor,
  waitForInfo,
  waitForLanguage,
  waitForTestId,
} from "../lib/page.mjs";
import { invoke, makeHome, startWindow } from "../../harness/session.mjs";

const STEPS = ["welcome", "env_check", "install", "configure", "verify", "done"];

// Puts a disabled button "Wanted" over the page (after an enabled "Decoy" with the same test id
// when `decoy`), which turns enabled on the third look at whether it is disabled: a click must
// look again until it can press it. `window.qoFixture` counts the clicks each button got.
const PLANT_BUTTON = `
  const decoy = arguments[0];
  document.getElementById('qo-fixture')?.remove();
  const box = document.createElement('div');
  box.id = 'qo-fixture';
  box.style.cssText = 'position: fixed; top: 0; left: 0; z-index: 2147483647; background: white;';
  const clicks = {};
  window.qoFixture = clicks;
  const add = (text) => {
    const button = document.createElement('button');
    button.textContent = text;
    button.setAttribute('data-testid', 'fixture-button');
    button.addEventListener('click', () => { clicks[text] = (clicks[text] ?? 0) + 1; });
    box.append(button);
    return button;
  };
  if (decoy) add('Decoy');
  const wanted = add('Wanted');
  wanted.disabled = true;
  let looks = 0;
  Object.defineProperty(wanted, 'disabled', {
    get() {
      if (++looks === 3) wanted.removeAttribute('disabled');
      return wanted.hasAttribute('disabled');
    },
  });
  document.body.append(box);`;

const storedLanguage = (driver) =>
  driver.executeScript("return localStorage.getItem('quorvalent-onboarding.lang');");

// The frame as the user sees it: header, six steps of which only the first can be reached, and the
// log folder in the footer.
async function assertFrame(driver, { lang, logDir }) {
  const texts = {
    en: { button: "EN", name: "Quorvalent Onboarding", version: "Version 0.1.0", start: "Start checks",
      log: `Log directory: ${logDir}`, steps: ["Start", "Environment", "Install", "Configure", "Verify", "Done"] },
    "zh-CN": { button: "中文", name: "Quorvalent 接入引导工具", version: "版本 0.1.0", start: "开始检查",
      log: `日志目录：${logDir}`, steps: ["开始", "环境检查", "安装", "配置", "验证", "完成"] },
  }[lang];
  assert.equal((await textOf(driver, "lang-button")).trim(), texts.button);
  assert.equal(await driver.executeScript("return document.querySelector('h1').textContent"), texts.name);
  assert.equal(await textOf(driver, "app-version"), texts.version);
  assert.equal((await textOf(driver, "welcome-start")).trim(), texts.start);
  assert.equal(await textOf(driver, "footer-log-dir"), texts.log);
  const steps = await driver.executeScript(
    `return arguments[0].map((id) => {
       const b = document.querySelector('[data-testid="step-' + id + '"]');
       return { text: b.textContent, disabled: b.disabled, current: b.getAttribute('aria-current') };
     });`,
    STEPS,
  );
  assert.deepEqual(
    steps,
    STEPS.map((_, i) => ({
      text: `${i + 1}${texts.steps[i]}`,
      disabled: i > 0,
      current: i === 0 ? "step" : null,
    })),
  );
  // The log folder is never cut off so much that it is gone, and its tooltip holds all of it.
  const footer = await driver.executeScript(`
    const e = document.querySelector('[data-testid="footer-log-dir"]');
    const r = e.getBoundingClientRect();
    return { title: e.title, width: r.width, right: r.right, inner: innerWidth };`);
  assert.equal(footer.title, logDir);
  assert.ok(footer.width > 100 && footer.right <= footer.inner, JSON.stringify(footer));
}

test("starts in the installer's language, switches with the button and keeps the choice", async () => {
  const home = makeHome();
  // The installer chose Chinese (2052); the system's LANG says English: the installer wins. The
  // page starts in Chinese before it knows, so its choice shows in what it stores.
  writeRegistry(home, { hkcu: { [INSTALLER_LANGUAGE_KEY]: { "Installer Language": "2052" } } });
  const env = { LANG: "en_US.UTF-8", LC_ALL: undefined };
  try {
    await withStarted(() => startWindow({ home, env }), async ({ driver }) => {
      const info = (await invoke(driver, "get_app_info")).value;
      assert.equal(info.localeHint, "zh-CN");
      assert.ok(info.logDir.startsWith(home.root), info.logDir);
      await waitForInfo(driver);
      await waitFor(driver, "return localStorage.getItem('quorvalent-onboarding.lang');", { message: "no language was chosen" });
      assert.equal(await storedLanguage(driver), "zh-CN");
      await waitForLanguage(driver, "zh-CN");
      await assertFrame(driver, { lang: "zh-CN", logDir: info.logDir });
      console.log(`screenshot: ${await screenshot(driver, "page-zh-CN")}`);

      await click(driver, "lang-button");
      await waitForLanguage(driver, "en");
      assert.equal(await storedLanguage(driver), "en");
      await assertFrame(driver, { lang: "en", logDir: info.logDir });
      console.log(`screenshot: ${await screenshot(driver, "page-en")}`);
    });

    // After a restart the stored choice decides, although the installer's hint still says Chinese:
    // the page, started in Chinese, turns to English.
    await withStarted(() => startWindow({ home, env }), async ({ driver }) => {
      assert.equal((await invoke(driver, "get_app_info")).value.localeHint, "zh-CN");
      await waitForInfo(driver);
      await waitForLanguage(driver, "en");
      assert.equal(await storedLanguage(driver), "en");
      assert.equal(await textOf(driver, "app-version"), "Version 0.1.0");
    });
  } finally {
    home.remove();
  }
});

test("without a stored choice or installer language, LANG decides", async () => {
  await withStarted(() => startWindow({ env: { LANG: "en_US.UTF-8", LC_ALL: undefined } }), async ({ driver }) => {
    assert.equal((await invoke(driver, "get_app_info")).value.localeHint, "en");
    await waitForInfo(driver);
    await waitForLanguage(driver, "en");
    assert.equal(await storedLanguage(driver), "en");
    assert.equal((await textOf(driver, "welcome-start")).trim(), "Start checks");
  });
});

test("a failing get_app_config shows only the start-up error, in Chinese", async () => {
  const env = { LANG: "en_US.UTF-8", LC_ALL: undefined, QO_TEST_FAIL_COMMANDS: "get_app_config" };
  await withStarted(() => startWindow({ env }), async ({ driver }) => {
    await waitForTestId(driver, "startup-error");
    assert.equal(
      await driver.executeScript("return document.body.innerText.trim()"),
      "出错了\n操作失败：get_app_config failed on request of QO_TEST_FAIL_COMMANDS",
    );
    for (const id of ["lang-button", "help-button", "step-welcome", "welcome-start", "footer-log-dir"]) {
      assert.equal(await exists(driver, id), false, `${id} is shown`);
    }
    // No language was applied: the page stays in Chinese and stores nothing.
    assert.equal(await pageLanguage(driver), "zh-CN");
    assert.equal(await storedLanguage(driver), null);
    console.log(`screenshot: ${await screenshot(driver, "startup-error")}`);
  });
});

test("a click waits until its target can be pressed, then presses it once", async () => {
  await withStarted(() => startWindow(), async ({ driver }) => {
    await waitForInfo(driver);
    const cases = [
      ["by test id, with the pointer", false, () => click(driver, "fixture-button", "#qo-fixture")],
      ["by test id, from the page", false, () => clickFromPage(driver, "fixture-button")],
      ["by its text, after an enabled one", true, () => clickWhenEnabled(driver, "#qo-fixture button", { text: "Wanted" })],
    ];
    for (const [name, decoy, press] of cases) {
      await driver.executeScript(PLANT_BUTTON, decoy);
      await press();
      assert.deepEqual(await driver.executeScript("return window.qoFixture;"), { Wanted: 1 }, name);
    }
  });
});
