// The install screen in the real window: a machine without Codex, whose fake npm installs it by
// writing a fake `codex` onto the private PATH, fails, or hangs with a child of its own.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";
import { sharedByGroup } from "../lib/group.mjs";
import {
  assertListensBefore,
  cardPhase,
  cardText,
  installCard,
  messagesOf,
  stepResults,
  waitForCard,
  waitForRecheckPass,
} from "../lib/install.mjs";
import { startMachine, which } from "../lib/machine.mjs";
import { layoutFaultsInBothLanguages, screenshot, setWindowSize } from "../lib/layout.mjs";
import {
  click,
  clickWhenEnabled,
  documentHtml,
  exists,
  isDisabled,
  switchLanguage,
  textOf,
  waitFor,
  waitForTestId,
} from "../lib/page.mjs";
import { recordedStates, recordStates, sentMessages } from "../lib/record.mjs";
import { runEnvironmentCheck } from "../lib/walks.mjs";

const TOKEN = "e2eFakeBearerToken0123456789abcdef";

// npm answers its prefix query; `install -g` does what the file `npm-mode` beside it says:
// "ok" prints a line with a bearer token, waits until the file `npm-release` is there (so that
// the test sees the run going on for as long as it looks), then prints more and writes a fake
// codex; "fail" exits 1; "hang" sleeps with a child of its own until it is killed.
// The program's PATH holds only the fake tools, so the script names the system's programs in full.
function fakeNpm({ bin, npmGlobal }) {
  const [sleep, chmod] = [which("sleep"), which("chmod")];
  return `#!/bin/sh
if [ "$1" = "prefix" ]; then echo "${npmGlobal}"; exit 0; fi
if [ "$1" = "--version" ] || [ "$1" = "-v" ]; then echo "10.9.0"; exit 0; fi
mode=""
[ -f "${bin}/npm-mode" ] && read -r mode < "${bin}/npm-mode"
case "$mode" in
  fail) echo "npm error code E404"; echo "npm error 404 Not Found" >&2; exit 1 ;;
  hang) ${sleep} 300 & echo $! > "${bin}/npm-child"; echo "npm http fetch GET (waiting)"; wait; exit 0 ;;
esac
echo "npm http fetch GET 200 $5 authorization: Bearer ${TOKEN}"
while [ ! -e "${bin}/npm-release" ]; do ${sleep} 0.1; done
echo "added 1 package in 2s"
echo "changed 1 package"
printf '#!/bin/sh\\necho "codex-cli 0.46.0"\\n' > "${bin}/codex"
${chmod} 755 "${bin}/codex"
exit 0
`;
}

// A machine without Codex whose npm is the script above.
async function startNpmMachine() {
  const m = await startMachine({ tools: { codex: { where: "nowhere" }, npm: { script: fakeNpm } } });
  return {
    ...m,
    setNpm: (mode) => writeFileSync(join(m.tools.bin, "npm-mode"), mode),
    releaseNpm: () => writeFileSync(join(m.tools.bin, "npm-release"), ""),
  };
}

const card = installCard("codex");
function alive(pid) {
  try {
    // A finished child that nobody has reaped yet still answers; it counts as gone.
    return !execFileSync("ps", ["-o", "stat=", "-p", String(pid)], { encoding: "utf8" }).trim().startsWith("Z");
  } catch {
    return false;
  }
}

async function waitUntilGone(pid, timeout = 20000) {
  const deadline = Date.now() + timeout;
  while (alive(pid) && Date.now() < deadline) await new Promise((done) => setTimeout(done, 100));
  assert.equal(alive(pid), false, `process ${pid} of the cancelled job is still running`);
}

const countOf = (sent, cmd) => messagesOf(sent, cmd).length;

describe("installing Codex through npm", () => {
  const m = sharedByGroup(startNpmMachine, ({ driver }) => runEnvironmentCheck(driver));

  test("the environment check's install fix opens the screen, which listens before it plans", async () => {
    const { driver } = m;
    await click(driver, "fix-install", '[data-testid="check-row-codex"]');
    await waitForCard(driver, "codex", "confirm");
    const sent = await sentMessages(driver);
    const plan = sent.findIndex((msg) => msg.cmd === "plan_install");
    assertListensBefore(sent, "plan_install");
    // Node.js and Claude Code are in place; only Codex gets a card and a plan.
    assert.deepEqual(sent.filter((msg) => msg.cmd === "plan_install").map((msg) => msg.args.target), ["codex"]);
    assert.equal(countOf(sent, "fetch_installer_release"), 0);
    const text = await cardText(driver, "codex");
    const planned = sent[plan].answer.value;
    assert.ok(text.includes(planned.displayCommand), text);
    assert.ok(planned.displayCommand.startsWith(`${m.tools.bin}/npm install -g `), planned.displayCommand);
    assert.ok(text.includes("Mirror:"), text);
  });

  test("the plan runs unchanged, lines stream in redacted, navigation stays put, then the re-check passes", async () => {
    const { driver } = m;
    m.setNpm("ok");
    await click(driver, "install-run", card);
    await waitFor(driver, `return !!document.querySelector('${card} .log-view__line');`, {
      message: "no output line appeared",
    });
    assert.equal(await cardPhase(driver, "codex"), "running");
    assert.equal(await isDisabled(driver, "wizard-back"), true);
    assert.equal(await isDisabled(driver, "wizard-next"), true);
    assert.equal(await isDisabled(driver, "step-env_check"), true);
    assert.equal(
      await textOf(driver, "install-locked"),
      "An install or download is running — wait for it to finish (or cancel it) before leaving this step.",
    );
    const html = await documentHtml(driver);
    assert.ok(html.includes("[REDACTED]"), "the token line is not shown redacted");
    assert.ok(!html.includes(TOKEN), "the token is in the page");
    console.log(`screenshot: ${await screenshot(driver, "install-running-en")}`);

    m.releaseNpm();
    await waitForCard(driver, "codex", "done");
    await waitForRecheckPass(driver, "codex");
    const sent = await sentMessages(driver);
    const plan = sent.filter((msg) => msg.cmd === "plan_install").at(-1).answer.value;
    assert.deepEqual(sent.find((msg) => msg.cmd === "start_install").args, { plan });
    assert.deepEqual(sent.filter((msg) => msg.cmd === "run_env_check").map((msg) => msg.args), [{ id: "codex" }]);
    const results = stepResults(sent);
    assert.equal(results.length, 1, JSON.stringify(results));
    assert.equal(results[0].args.event.status, "pass");
    assert.equal(await isDisabled(driver, "wizard-back"), false);
    // The desktop client the check found missing waits for its own decision.
    assert.equal(await isDisabled(driver, "wizard-next"), true);
    await click(driver, "install-skip", '[data-testid="install-card-codex-app"]');
    assert.equal(await isDisabled(driver, "wizard-next"), false);
    assert.equal(countOf(await sentMessages(driver), "fetch_installer_release"), 0);
    console.log(`screenshot: ${await screenshot(driver, "install-done-en")}`);
    await switchLanguage(driver, "zh-CN");
    console.log(`screenshot: ${await screenshot(driver, "install-done-zh-CN")}`);
    await switchLanguage(driver, "en");
  });

  test("opened again, the screen keeps the skipped desktop client waiting and drops the installed tool", async () => {
    const { driver } = m;
    const before = (await sentMessages(driver)).length;
    // The footer lies below the cards, at the end of the scrolled main area.
    await driver.executeScript(`document.querySelector('[data-testid="wizard-back"]').scrollIntoView({ block: "center" });`);
    await click(driver, "wizard-back");
    await waitForTestId(driver, "env-check-step");
    await driver.executeScript(`document.querySelector('[data-testid="wizard-next"]').scrollIntoView({ block: "center" });`);
    await click(driver, "wizard-next");
    await waitForTestId(driver, "install-skipped");
    const sent = (await sentMessages(driver)).slice(before);
    assert.equal(await exists(driver, "install-card-codex"), false);
    assert.equal(await cardPhase(driver, "codex-app"), "skipped");
    const listened = messagesOf(sent, "plugin:event|listen").map((msg) => msg.args.event);
    assert.deepEqual(listened.filter((event) => /^(install|download):/.test(event)).sort(), [
      "download://progress",
      "install://done",
      "install://output",
    ]);
    assert.deepEqual(
      sent.filter((msg) => ["plan_install", "fetch_installer_release", "start_install"].includes(msg.cmd)),
      [],
    );
  });
});

describe("a failing and a hanging npm", () => {
  const m = sharedByGroup(startNpmMachine, async ({ driver }) => {
    await runEnvironmentCheck(driver);
    await click(driver, "fix-install", '[data-testid="check-row-codex"]');
    await waitForCard(driver, "codex", "confirm");
  });

  test("exit 1 shows its code, and the retry plans on the other registry", async () => {
    const { driver } = m;
    m.setNpm("fail");
    await click(driver, "install-run", card);
    await waitForCard(driver, "codex", "failed");
    const text = await cardText(driver, "codex");
    assert.ok(text.includes("The install command failed (exit code 1)"), text);
    const failedPlan = (await sentMessages(driver)).filter((msg) => msg.cmd === "plan_install").at(-1).answer.value;
    await clickWhenEnabled(driver, `${card} button`, { text: "Switch mirror and retry", fromPage: true });
    await waitForCard(driver, "codex", "confirm");
    const retry = (await sentMessages(driver)).filter((msg) => msg.cmd === "plan_install").at(-1);
    assert.deepEqual(retry.args, { target: "codex", excludeRegistry: failedPlan.registry.id });
  });

  test("cancel shows Cancelling… until the end, then Install cancelled., and leaves no process behind", async () => {
    const { driver } = m;
    m.setNpm("hang");
    await click(driver, "install-run", card);
    await waitForCard(driver, "codex", "running");
    await waitFor(driver, `return document.querySelector('${card}').textContent.includes('waiting');`);
    // The smallest window with help open: nothing overlaps or scrolls sideways, in either language.
    await setWindowSize(driver, 900, 600);
    await click(driver, "help-button");
    assert.deepEqual(await layoutFaultsInBothLanguages(driver, "install-running-help"), []);
    await click(driver, "help-button");
    await setWindowSize(driver, 1080, 720);
    await switchLanguage(driver, "en");
    const child = Number(readFileSync(join(m.tools.bin, "npm-child"), "utf8").trim());
    // The card's phase and badge from before the click on: the kill is quick, so "Cancelling…"
    // may be gone again by the time a look after the click would come.
    await recordStates(
      driver,
      "codex",
      `const c = document.querySelector('${card}');
       const badge = c && c.querySelector('[data-testid="install-badge"]');
       return [c && c.getAttribute('data-phase'), badge && badge.textContent];`,
    );
    await click(driver, "install-cancel", card);
    await waitForCard(driver, "codex", "failed");
    assert.ok((await cardText(driver, "codex")).includes("Install cancelled."));
    const states = await recordedStates(driver, "codex");
    const cancelling = states.findIndex(([, badge]) => badge === "Cancelling…");
    assert.ok(cancelling > 0, `never "Cancelling…": ${JSON.stringify(states)}`);
    // Running before the click, then "Cancelling…" for as long as it runs, then failed for good.
    const after = states.slice(cancelling);
    const end = after.findIndex(([phase]) => phase !== "running");
    assert.equal(states[cancelling - 1][0], "running", JSON.stringify(states));
    assert.ok(end > 0 && after.slice(0, end).every(([, badge]) => badge === "Cancelling…"), JSON.stringify(states));
    assert.ok(after.slice(end).every(([phase]) => phase === "failed"), JSON.stringify(states));
    await waitUntilGone(child);
    const results = stepResults(await sentMessages(driver));
    assert.deepEqual(results.map((msg) => msg.args.event.status), ["fail", "fail"]);
  });
});
