// The done screen in the real window, reached by walking the wizard as a new user would: what it
// says of each tool, the ways to start working, the end-of-wizard event and starting over.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, test } from "node:test";
import { sharedByGroup } from "../lib/group.mjs";
import { startMachine } from "../lib/machine.mjs";
import { layoutFaultsInBothLanguages, screenshot, setWindowSize } from "../lib/layout.mjs";
import { click, isDisabled, switchLanguage, waitFor, waitForTestId } from "../lib/page.mjs";
import { recordFromStart, sentMessages, waitForSettled } from "../lib/record.mjs";
import { finishAnyway, walkToDone } from "../lib/walks.mjs";

// The page the done screen opens for the IDE extension (the page's own constant).
const IDE_PAGE = readFileSync(new URL("../../ui/src/app/site.ts", import.meta.url), "utf8").match(
  /CODEX_IDE_EXTENSION_PAGE = "([^"]+)"/,
)[1];

// A machine with every tool, whose "xdg-open" notes what it was asked to open, for the whole
// group; the shell messages are recorded from the start screen on. `telemetry` puts a telemetry
// endpoint into the settings; the support contact is left empty.
const doneMachineForGroup = ({ telemetry = false, env = {} } = {}) =>
  sharedByGroup(
    () =>
      startMachine({
        opener: true,
        env,
        settings: (doc, server) => {
          doc.company = { name: "Quorvalent", supportContact: "  " };
          if (telemetry) doc.telemetry = { enabled: false, endpoint: `${server.url}telemetry`, flushIntervalSeconds: 60 };
        },
      }),
    ({ driver }) => recordFromStart(driver),
  );

const doneEvents = async (driver) =>
  (await sentMessages(driver)).filter((m) => m.cmd === "track_event" && m.args.event.name === "wizard_done").map((m) => m.args.event);

// The end-of-wizard events sent so far, once there are `count` and the page has settled (so that
// a second event of the same opening would be among them).
async function waitForDoneEvents(driver, count) {
  await waitFor(
    driver,
    `return window.__qoSent.filter((m) => m.cmd === 'track_event' && m.args.event.name === 'wizard_done').length >= arguments[0];`,
    { args: [count], message: `not ${count} wizard_done events` },
  );
  await waitForSettled(driver);
  return doneEvents(driver);
}

function doneScreen(driver) {
  return driver.executeScript(`
    const screen = document.querySelector('[data-testid="done-step"]');
    const tool = (id) => {
      const row = screen.querySelector('[data-testid="done-tool-' + id + '"]');
      return [row.querySelector('[data-status]').getAttribute('data-status'), row.querySelector('[data-status]').textContent,
        !!row.querySelector('[data-testid="done-back-to-verify"]')];
    };
    return {
      codex: tool('codex'),
      claude: tool('claude-code'),
      options: [...screen.querySelectorAll('[data-option]')].map((e) => e.getAttribute('data-option')),
      commands: [...screen.querySelectorAll('[data-option] [data-selectable]')].map((e) => e.textContent),
      hint: screen.querySelector('[data-testid="done-help-hint"]').textContent,
    };`);
}

describe("the done screen with a telemetry endpoint and no support contact", () => {
  const m = doneMachineForGroup({ telemetry: true });

  test("sums up the tools, offers the ways to start, reports once per opening and starts over cleanly", async () => {
    const { driver } = m;
    await walkToDone(driver);
    const shown = await doneScreen(driver);
    assert.deepEqual(shown.codex, ["warn", "Not verified yet", true]);
    assert.deepEqual(shown.claude, ["warn", "Not verified yet", true]);
    assert.deepEqual(shown.options, ["codex-client", "codex-cli", "claude-code"]);
    assert.deepEqual(shown.commands, ["codex", "claude"]);
    assert.equal(shown.hint, "If anything goes wrong later, run this tool again and use the diagnosis in the “Verify” step.");
    assert.doesNotMatch(shown.hint, /contact/);
    assert.deepEqual(await waitForDoneEvents(driver, 1), [
      { name: "wizard_done", step: "done", status: "fail", durationMs: null, errorClass: null, ruleId: null },
    ]);

    // Back to verify and on again: a new opening, a new event.
    await click(driver, "done-back-to-verify", '[data-testid="done-tool-codex"]');
    await waitFor(driver, `return document.querySelector('[data-testid="step-nav"] [aria-current="step"]')?.getAttribute('data-testid') === "step-verify";`, {
      message: "the verify step was not shown again",
    });
    await finishAnyway(driver);
    assert.equal((await waitForDoneEvents(driver, 2)).length, 2);

    await click(driver, "launch-open-ide-page");
    await driver.wait(async () => m.opener.opened().length > 0, 30000, "the IDE page was not opened");
    assert.deepEqual(m.opener.opened(), [IDE_PAGE]);

    await click(driver, "done-start-over");
    await waitForTestId(driver, "welcome-step");
    const ticked = await driver.executeScript(
      `return ['codex', 'claude-code'].map((t) => document.querySelector('[data-testid="tool-' + t + '"]').checked);`,
    );
    assert.deepEqual(ticked, [true, true]);
    assert.equal(await isDisabled(driver, "step-env_check"), true);

    await walkToDone(driver);
    const again = await doneScreen(driver);
    assert.deepEqual([again.codex[1], again.claude[1]], ["Not verified yet", "Not verified yet"]);
    assert.equal((await waitForDoneEvents(driver, 3)).length, 3);
    for (const lang of ["en", "zh-CN"]) {
      await switchLanguage(driver, lang);
      console.log(`screenshot: ${await screenshot(driver, `done-light-${lang}`)}`);
    }
  });
});

describe("the done screen without a telemetry endpoint, dark", () => {
  const m = doneMachineForGroup({ env: { GTK_THEME: "Adwaita:dark" } });

  test("sends no end-of-wizard event and lays out in both languages", async () => {
    const { driver } = m;
    await walkToDone(driver);
    await waitForSettled(driver);
    assert.deepEqual(await doneEvents(driver), []);
    await setWindowSize(driver, 900, 600);
    assert.deepEqual(await layoutFaultsInBothLanguages(driver, "done-dark"), []);
    assert.deepEqual(await doneEvents(driver), []);
  });
});
