// One more Return after the work of a press has ended, in the real window with real keys: the page
// never gives the focus by itself to a control that opens something outside the window, runs an
// installer or needs administrator rights. Every button of the environment check and the install
// screen is pressed with Return (Node.js, CC Switch and the Codex desktop client downloaded from a
// loopback mirror, their installers run by fake programs); wherever the work left the focus
// elsewhere than on the pressed button, Return is pressed once more: it opens nothing (the
// recording xdg-open is not called) and runs no installer.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";
import { sharedByGroup } from "../lib/group.mjs";
import { startInstallerMachine } from "../lib/installers.mjs";
import { pressReal } from "../lib/keys.mjs";
import { DESCRIBE, waitFor, waitForNoDialog, waitForPhase } from "../lib/page.mjs";
import { baseOf, CONTINUE_ANYWAY, focusNextButton, reopen, STATE, WORK_ENDED } from "../lib/presses.mjs";
import { sentMessages, waitForSettled } from "../lib/record.mjs";
import { continuePastChecks, runEnvironmentCheck } from "../lib/walks.mjs";
import { focusedAppWindow } from "../lib/xinput.mjs";

// What opens something outside the window or runs an installer, among the messages the page sent.
const OUTSIDE = new Set(["open_external", "open_system_uri", "open_downloaded_file", "open_cc_switch_import", "save_diagnostic_report"]);
const leavesWindow = (msg) => OUTSIDE.has(msg.cmd) || (msg.cmd === "start_install" && msg.args.plan?.installerPath != null);

// Where the focus is once a press's work has ended, and whether it is still on the pressed button.
const FOCUS_NOW = `${DESCRIBE}
  return { on: describe(document.activeElement), onPressed: document.activeElement === window.__qoPressed };`;

// Waits until the work of a press has ended and the page has settled.
async function workEnded(driver, what) {
  await waitFor(driver, WORK_ENDED, { message: `the work of ${what} did not end` });
  await waitForSettled(driver);
}

// Closes a dialog a press opened; answers false when the step changed and `back()` found no way back.
async function backToScreen(m, step, back, what) {
  const { driver, x } = m;
  if ((await driver.executeScript(STATE)).dialog) {
    await pressReal(driver, x, "Escape");
    await waitForNoDialog(driver, `Escape left the dialog of ${what} open`);
    await waitForSettled(driver);
  }
  return (await driver.executeScript(STATE)).step === `step-${step}` || (await back()) !== false;
}

// Presses every button of the screen of `step` with a real Return; where its work ended with the
// focus moved off the pressed button, on the same screen with no dialog open, presses Return once
// more and checks that this opened nothing and ran no installer. `prepare`, page script, runs
// before each look for the next button. Answers what the second Return was pressed on.
async function oneMoreReturn(m, step, back, { prepare = "" } = {}) {
  const { driver, x } = m;
  const pressed = new Set();
  const again = [];
  for (;;) {
    const name = await focusNextButton(driver, pressed, prepare);
    if (name === null) return again;
    await pressReal(driver, x, "Return");
    await workEnded(driver, name);
    const shown = await driver.executeScript(STATE);
    const where = await driver.executeScript(FOCUS_NOW);
    if (!shown.dialog && shown.step === `step-${step}` && !where.onPressed) {
      const sent = (await sentMessages(driver)).length;
      const opened = m.opener.calls().length;
      await pressReal(driver, x, "Return");
      await workEnded(driver, `Return on ${where.on}`);
      const started = (await sentMessages(driver)).slice(sent).filter(leavesWindow);
      assert.deepEqual(started.map((msg) => msg.cmd), [], `after ${name}, the focus was on ${where.on}: one more Return left the window`);
      assert.deepEqual(m.opener.calls().slice(opened), [], `after ${name}, the focus was on ${where.on}: one more Return opened something`);
      again.push(`${baseOf(name)} → ${where.on}`);
    }
    if (!(await backToScreen(m, step, back, name))) return again;
  }
}

describe("one more Return after a press's work has ended", () => {
  // No Node.js, npm or CC Switch; the mirror answers at once and well; msiexec.exe is not on PATH
  // (the Node.js installer cannot start) and the desktop client's package fails to install.
  const m = sharedByGroup(
    () => startInstallerMachine({ indexFailures: 0, ccCorrupt: false }),
    async (started) => {
      writeFileSync(join(started.bin, "powershell-mode"), "fail");
      await runEnvironmentCheck(started.driver);
      await waitForSettled(started.driver);
      started.x = focusedAppWindow(started.appPid());
    },
  );

  test("on the environment check and the install screen it opens nothing and runs no installer", async () => {
    const { driver } = m;
    const checks = () => reopen(driver, "env_check", () => waitForPhase(driver, "done"));
    const again = await oneMoreReturn(m, "env_check", checks, { prepare: CONTINUE_ANYWAY });
    await continuePastChecks(driver);
    await waitForSettled(driver);
    // Every file's consent is given, so that each installer can be run.
    const consent = `for (const box of document.querySelectorAll('[data-testid="run-installer-consent"], [data-testid="install-open-file-consent"]')) {
        if (!box.checked && !box.disabled) box.click();
      }`;
    again.push(...(await oneMoreReturn(m, "install", () => reopen(driver, "install"), { prepare: consent })));
    console.log(`one more Return after: ${again.join("; ")}`);
    for (const name of ["install-download", "run-installer-button"]) {
      assert.ok(again.some((entry) => entry.startsWith(`${name} →`)), `no second Return followed ${name}`);
    }
  });
});
