// The page's layout in the real window: where a new step opens, every screen at the sizes the
// window allows with and without the help panel, a partly failed repair's outcome, and the faces
// English text is drawn with.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { sharedByGroup } from "../lib/group.mjs";
import { HEALTHY_MACHINE, USER_ENVIRONMENT_KEY, registryOf, startMachine } from "../lib/machine.mjs";
import { layoutFaults, screenshot, setWindowSize } from "../lib/layout.mjs";
import { click, exists, isDisabled, setHelp, switchLanguage, waitFor, waitForTestId } from "../lib/page.mjs";
import { recordFromStart, sentMessages, waitForSettled } from "../lib/record.mjs";
import { continuePastChecks, goOnToVerify, openStep, skipInstallsToConfigure, startChecks } from "../lib/walks.mjs";

const MACHINE_KEY = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// A machine without Node.js whose clean-up can only partly succeed: the machine-wide value needs
// PowerShell, which this machine lacks, and one variable is set only in the program's process.
const startLayoutMachine = () =>
  startMachine({
    tools: { node: { where: "nowhere" } },
    registry: registryOf(HEALTHY_MACHINE, {
      hkcu: { [USER_ENVIRONMENT_KEY]: { OPENAI_API_KEY: "sk-user-layout-123456" } },
      hklm: { [MACHINE_KEY]: { OPENAI_API_KEY: "sk-machine-layout-123456" } },
    }),
    env: { OPENAI_BASE_URL: "https://gateway.invalid/v1" },
  });

const mainScrollTop = (driver) =>
  driver.executeScript(`return document.querySelector('[data-testid="main-area"]').scrollTop;`);

// Opens a step from the step list; the verify screen shows its result.
const openLayoutStep = async (driver, step) => {
  await openStep(driver, step);
  if (step === "verify") await waitForTestId(driver, "verify-result");
};

// On from the configure screen to the verify screen, where Codex CLI is verified once, so that
// its result and the running terminals are on screen.
async function reachVerifyWithResult(driver) {
  await openStep(driver, "configure");
  await goOnToVerify(driver);
  await click(driver, "verify-run", '[data-testid="verify-card-codex"]', { fromPage: true });
  await waitForTestId(driver, "verify-result");
}

// From the checks past the install screen (everything there skipped) to the configure screen,
// which opens at its top although the install screen was scrolled down.
async function reachConfigure(driver) {
  await openStep(driver, "env_check");
  await continuePastChecks(driver);
  await driver.executeScript(`
    const main = document.querySelector('[data-testid="main-area"]');
    main.scrollTop = main.scrollHeight;`);
  await skipInstallsToConfigure(driver);
  assert.equal(await mainScrollTop(driver), 0);
}

describe("the page's layout on a machine without Node.js", () => {
  const m = sharedByGroup(startLayoutMachine, ({ driver }) => recordFromStart(driver));

  test("a new step opens at its top", async () => {
    const { driver } = m;
    await setWindowSize(driver, 900, 600);
    await waitForTestId(driver, "welcome-start");
    await driver.executeScript(`
      const main = document.querySelector('[data-testid="main-area"]');
      main.scrollTop = main.scrollHeight;`);
    assert.ok((await mainScrollTop(driver)) > 0, "the welcome screen fits: nothing to scroll");
    await startChecks(driver);
    assert.equal(await mainScrollTop(driver), 0);
  });

  test("every screen works at every size, with and without help, in both languages", async () => {
    const { driver } = m;
    const screens = ["welcome", "env_check", "configure", "verify"];
    if (await isDisabled(driver, "step-env_check")) await startChecks(driver);
    if (await isDisabled(driver, "step-configure")) await reachConfigure(driver);
    if (await isDisabled(driver, "step-verify")) await reachVerifyWithResult(driver);
    const sizes = [[900, 600], [1080, 720], [1400, 900]];
    const faults = [];
    for (const lang of ["en", "zh-CN"]) {
      await switchLanguage(driver, lang);
      for (const help of [false, true]) {
        await setHelp(driver, help);
        for (const screen of screens) {
          await openLayoutStep(driver, screen);
          for (const [width, height] of sizes) {
            await setWindowSize(driver, width, height);
            const where = `${screen} ${width}x${height} ${help ? "help" : "no help"} ${lang}`;
            for (const fault of await layoutFaults(driver)) faults.push(`${where}: ${fault}`);
            if (width === 900) console.log(`screenshot: ${await screenshot(driver, `layout-${screen}-${lang}-${help ? "help" : "plain"}`)}`);
          }
        }
      }
    }
    assert.deepEqual(faults, []);
    await setWindowSize(driver, 1080, 720);
    await setHelp(driver, false);
  });

  test("English punctuation is drawn with a Latin face; Chinese keeps its faces", async () => {
    const { driver } = m;
    const widths = () =>
      driver.executeScript(`
        const main = document.querySelector('[data-testid="main-area"]');
        const probe = (family) => {
          const s = document.createElement('span');
          s.textContent = '\\u201c\\u00b7';
          if (family) s.style.fontFamily = family;
          main.appendChild(s);
          const w = s.getBoundingClientRect().width;
          s.remove();
          return w;
        };
        return { page: probe(null), latin: probe('"DejaVu Sans"'), cjk: probe('"Noto Sans CJK SC"'),
                 lang: document.documentElement.lang };`);
    await switchLanguage(driver, "en");
    const en = await widths();
    assert.equal(en.lang, "en");
    assert.ok(Math.abs(en.page - en.latin) < 0.5, JSON.stringify(en));
    assert.ok(en.cjk > en.latin + 2, `the host's faces do not differ here: ${JSON.stringify(en)}`);
    await switchLanguage(driver, "zh-CN");
    const zh = await widths();
    assert.ok(Math.abs(zh.page - zh.cjk) < 0.5, JSON.stringify(zh));
  });

  test("a partly failed clean-up keeps its outcome, with the reasons, after the re-check", async () => {
    const { driver } = m;
    await switchLanguage(driver, "en");
    if (await isDisabled(driver, "step-env_check")) await click(driver, "welcome-start");
    await openStep(driver, "env_check");
    const envRow = '[data-testid="check-row-env_vars"]';
    await click(driver, "fix-clean_env_vars", envRow);
    await waitFor(driver, `return !!document.querySelector('[data-testid="env-cleanup-dialog"] [data-state="ready"]');`);
    const sent = (await sentMessages(driver)).length;
    await click(driver, "env-cleanup-dialog-confirm");
    // The row checks again; the variables it could not remove are still reported. Once the
    // re-check has answered and the page has settled, the outcome is still there.
    await waitFor(
      driver,
      `return window.__qoSent.slice(arguments[0]).some((m) => /^run_env_checks?$/.test(m.cmd) && m.settled);`,
      { args: [sent], message: "the row was not checked again" },
    );
    await waitForSettled(driver);
    assert.equal(await driver.executeScript(`return document.querySelector(arguments[0]).getAttribute('data-status');`, envRow), "warn");
    assert.equal(await exists(driver, "env-cleanup-dialog"), false);
    const outcome = await driver.executeScript(
      `const e = document.querySelector(arguments[0] + ' [data-testid="remediation-outcome"]'); return e && e.textContent;`,
      envRow,
    );
    assert.ok(outcome, "the outcome disappeared with the re-check");
    assert.match(outcome, /OPENAI_API_KEY ← HKCU\\Environment/);
    assert.match(outcome, /powershell/i);
    assert.match(outcome, /set only in this process/);
    console.log(`screenshot: ${await screenshot(driver, "layout-cleanup-outcome-en")}`);

    await click(driver, "remediation-outcome-dismiss", envRow);
    assert.equal(
      await driver.executeScript(`return !!document.querySelector(arguments[0] + ' [data-testid="remediation-outcome"]');`, envRow),
      false,
    );
  });
});
