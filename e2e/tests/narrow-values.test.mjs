// Values the user copies or reads off stay readable in the narrowest main column the window
// allows: at its smallest size with the help panel open, every value box of "Values to enter" (shown
// and being edited), every step's copy field and the install plan's command box holds at least 20
// of its own text's characters a line, or the whole text when it is shorter, in both languages and
// on both tools' tabs.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { sharedByGroup } from "../lib/group.mjs";
import { waitForCard } from "../lib/install.mjs";
import { STANDARD_TOOLS, startMachine } from "../lib/machine.mjs";
import { layoutFaults, screenshot, setWindowSize } from "../lib/layout.mjs";
import { click, exists, setHelp, switchLanguage, waitForTestId } from "../lib/page.mjs";
import { continuePastChecks, skipInstallsToConfigure, startChecks } from "../lib/walks.mjs";

const ENOUGH = 20;

// Neither coding CLI is there, so the install screen plans both through npm, with the command it
// will run on show. npm's global folder lies where not even root may create a file, so each plan
// also warns that it needs administrator rights, with the command that moves the folder into the
// home: that box sits deepest, inside the warning's list.
const startBareCliMachine = () =>
  startMachine({
    tools: {
      npm: { ...STANDARD_TOOLS.npm, prefix: "/proc/qo-npm-global" },
      codex: { where: "nowhere" },
      claude: { where: "nowhere" },
    },
  });

// Every value box, copy field and text field of a values row in the main area, with how many of
// its own text's characters one line of it holds: the width it lays text out in over the mean
// advance of that text's characters in the box's own font, so that a box of Chinese text is
// judged by the width of Chinese characters and one of an address by that of its letters.
const valueBoxes = (driver) =>
  driver.executeScript(`
    const canvas = document.createElement('canvas');
    const g = canvas.getContext('2d');
    const main = document.querySelector('[data-testid="main-area"]');
    // A key's field is left out: its text is a secret, never to be written into a test's output.
    const boxes = [...main.querySelectorAll('.value-field__value, .value-field__row input:not([type="password"])')];
    return boxes.filter((e) => e.getClientRects().length > 0).map((e) => {
      const s = getComputedStyle(e);
      const text = (e instanceof HTMLInputElement ? e.value : e.textContent).trim();
      const characters = [...text].length;
      g.font = s.font;
      const advance = characters === 0 ? 1 : g.measureText(text).width / characters;
      const width = e.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
      const owner = e.closest('[data-step]')?.getAttribute('data-step') ?? e.parentElement.closest('[data-testid]').getAttribute('data-testid');
      return {
        box: owner + (e instanceof HTMLInputElement ? ' (editing)' : ''),
        text: text.slice(0, 40),
        characters,
        perLine: Math.floor((width + 0.5) / advance),
        width: Math.round(width),
      };
    });`);

// What is too narrow among the boxes on show, each named with where it was seen.
const narrowBoxes = (boxes, where) =>
  boxes
    .filter((b) => b.perLine < Math.min(ENOUGH, b.characters))
    .map((b) => `${where}: ${b.box} "${b.text}" holds ${b.perLine} characters a line (${b.width}px)`);

describe("values in the narrowest main column", () => {
  const m = sharedByGroup(startBareCliMachine, async ({ driver }) => {
    await startChecks(driver);
    await continuePastChecks(driver);
    await waitForCard(driver, "codex", "confirm");
    await waitForCard(driver, "claude-code", "confirm");
  });

  test("at 900 × 600 with help, the install plans' commands hold 20 characters a line in both languages", async () => {
    const { driver } = m;
    await setWindowSize(driver, 900, 600);
    await setHelp(driver, true);
    const faults = [];
    let seen = 0;
    for (const lang of ["en", "zh-CN"]) {
      await switchLanguage(driver, lang);
      await waitForTestId(driver, "install-plan");
      const boxes = await valueBoxes(driver);
      seen += boxes.length;
      // Both plans' warnings, each with its command.
      assert.equal(boxes.filter((b) => b.box === "install-plan-admin").length, 2, JSON.stringify(boxes));
      faults.push(...narrowBoxes(boxes, `install ${lang}`));
      // Nor does anything else of the plans, the warning's long folder paths among it, stick out.
      faults.push(...(await layoutFaults(driver)).map((f) => `install ${lang}: ${f}`));
      for (const [part, selector] of [
        ["install-plan", '[data-testid="install-plan"]'],
        ["install-plan-admin", '[data-testid="install-plan-admin"] .value-field'],
      ]) {
        await driver.executeScript(`document.querySelector(arguments[0]).scrollIntoView({ block: "center" });`, selector);
        console.log(`screenshot: ${await screenshot(driver, `narrow-values-${part}-${lang}`)}`);
      }
    }
    assert.ok(seen >= 4, `only ${seen} command boxes were on show`);
    assert.deepEqual(faults, []);
  });

  test("at 900 × 600 with help, every value, copy field and field being edited on configure holds 20 characters a line", async () => {
    const { driver } = m;
    if (!(await exists(driver, "configure-step"))) await skipInstallsToConfigure(driver);
    await setWindowSize(driver, 900, 600);
    await setHelp(driver, true);
    const faults = [];
    for (const lang of ["en", "zh-CN"]) {
      await switchLanguage(driver, lang);
      for (const tool of ["codex", "claude-code"]) {
        await click(driver, `configure-tab-${tool}`);
        await waitForTestId(driver, `tool-guide-${tool}`);
        const where = `configure ${tool} ${lang}`;
        const shown = await valueBoxes(driver);
        assert.ok(shown.some((b) => b.box === "value-base-url") && shown.some((b) => b.box === "paste_base_url"), JSON.stringify(shown));
        faults.push(...narrowBoxes(shown, where));
        for (const part of ["gateway-values", "guide-steps"]) {
          await driver.executeScript(`document.querySelector('[data-testid="' + arguments[0] + '"]').scrollIntoView();`, part);
          console.log(`screenshot: ${await screenshot(driver, `narrow-values-${part}-${tool}-${lang}`)}`);
        }
        for (const row of ["value-provider-name", "value-base-url", "value-model"]) {
          await click(driver, `${row}-edit`);
          await waitForTestId(driver, `${row}-input`);
          const editing = (await valueBoxes(driver)).filter((b) => b.box === `${row} (editing)`);
          assert.equal(editing.length, 1, JSON.stringify(editing));
          faults.push(...narrowBoxes(editing, where));
          await click(driver, `${row}-done`);
          await waitForTestId(driver, `${row}-edit`);
        }
      }
    }
    assert.deepEqual(faults, []);
  });
});
