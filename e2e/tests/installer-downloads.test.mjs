// The install screen's installers in the real window: Node.js, CC Switch and the Codex desktop
// client looked up and downloaded from a loopback HTTPS server with a certificate made for the
// test, then run by fake msiexec.exe / powershell.exe scripts or handed to a recording xdg-open.
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { basename, dirname, join } from "node:path";
import { describe, test } from "node:test";
import { sharedByGroup } from "../lib/group.mjs";
import {
  assertListensBefore,
  cardPhase,
  cardText,
  installCard as card,
  messagesOf,
  stepResults,
  waitForCard,
  waitForRecheckPass,
} from "../lib/install.mjs";
import { APP_MSIX, CC_SETUP, gate, NODE_MSI, nodeMsi, sha256, startInstallerMachine } from "../lib/installers.mjs";
import { screenshot } from "../lib/layout.mjs";
import { click, clickWhenEnabled, isDisabled, switchLanguage, textOf, waitFor } from "../lib/page.mjs";
import { sentMessages, waitForSettled } from "../lib/record.mjs";
import { runEnvironmentCheck } from "../lib/walks.mjs";

const inCard = (driver, target, selector, script) =>
  driver.executeScript(`const e = document.querySelector(arguments[0]); return e ? (${script}) : null;`, `${card(target)} ${selector}`);
const clickRetryIn = (driver, target) =>
  clickWhenEnabled(driver, `${card(target)} [role="alert"] button`, { fromPage: true });
// The progress bar of a card's download: sized, the filled percentage and the detail text.
const downloadBar = (driver, target) =>
  driver.executeScript(
    `const view = document.querySelector('${card(target)} [data-testid="download-progress"]');
     if (!view) return null;
     const bar = view.querySelector('[role="progressbar"]');
     return { sized: view.getAttribute('data-sized') === 'true', now: bar.getAttribute('aria-valuenow'),
              busy: bar.getAttribute('aria-busy'), detail: view.querySelector('.progress__detail').textContent };`,
  );
const waitForProgress = (driver, target) =>
  waitFor(
    driver,
    `const d = document.querySelector('${card(target)} [data-testid="download-progress"] .progress__detail');
     return !!d && !/^0 B|^已下载 0 B/.test(d.textContent);`,
    { message: `no progress of the ${target} download showed` },
  );

const lastAnswer = (sent, cmd) => messagesOf(sent, cmd).at(-1).answer.value;
// The answer to the last download of the file `name`.
const downloadOf = (sent, name) =>
  messagesOf(sent, "download_file").filter((msg) => msg.args.request.fileName === name).at(-1).answer.value;
const lines = (file) => readFileSync(file, "utf8").trimEnd().split("\n");

describe("installers downloaded from a loopback HTTPS mirror", () => {
  const m = sharedByGroup(startInstallerMachine, ({ driver }) => runEnvironmentCheck(driver));

  test("the screen listens, then looks up Node.js and CC Switch; a failed look-up keeps the manual path", async () => {
    const { driver } = m;
    await click(driver, "fix-install", '[data-testid="check-row-node"]');
    await waitForCard(driver, "node", "failed");
    const sent = await sentMessages(driver);
    assertListensBefore(sent, "fetch_installer_release");
    // The desktop client waits for the user's choice; nothing is planned for npm.
    assert.deepEqual(messagesOf(sent, "fetch_installer_release").map((msg) => msg.args.target).sort(), ["cc-switch", "node"]);
    assert.equal(messagesOf(sent, "plan_install").length, 0);
    assert.equal(await cardPhase(driver, "codex-app"), "idle");

    const failed = await cardText(driver, "node");
    assert.ok(failed.includes("Could not fetch the Node.js installer information"), failed);
    assert.ok(failed.includes(`Download page: ${m.server.url}node-download`), "the manual steps are not open");

    await clickRetryIn(driver, "node");
    await waitForCard(driver, "node", "release");
    const node = await cardText(driver, "node");
    for (const shown of ["v22.12.0", NODE_MSI, "official source nodejs.org", "SHA-256 provided; verified automatically after download",
      "Running the installer needs administrator rights"]) {
      assert.ok(node.includes(shown), `${shown} is missing from: ${node}`);
    }
    await waitForCard(driver, "cc-switch", "release");
    const cc = await cardText(driver, "cc-switch");
    for (const shown of ["3.6.2", CC_SETUP, "official GitHub release page", "SHA-256 provided"]) {
      assert.ok(cc.includes(shown), `${shown} is missing from: ${cc}`);
    }
  });

  test("a verified Node.js download fills its bar, is planned by itself and runs only on the click", async () => {
    const { driver } = m;
    m.state.nodeGate = gate();
    await click(driver, "install-download", card("node"));
    await waitForProgress(driver, "node");
    const bar = await downloadBar(driver, "node");
    assert.equal(bar.sized, true);
    assert.ok(Number(bar.now) > 0 && Number(bar.now) < 100, JSON.stringify(bar));
    assert.match(bar.detail, /^[1-9][\d.]* KB \/ 640(\.0)? KB$/);
    assert.equal(await isDisabled(driver, "wizard-back"), true);
    assert.equal(await isDisabled(driver, "step-env_check"), true);
    assert.equal(
      await textOf(driver, "install-locked"),
      "An install or download is running — wait for it to finish (or cancel it) before leaving this step.",
    );
    console.log(`screenshot: ${await screenshot(driver, "installer-downloading-en")}`);
    m.state.nodeGate.open();

    await waitFor(driver, `return !!document.querySelector('${card("node")} [data-testid="run-installer"]');`, {
      message: "no run plan followed the verified download",
    });
    let sent = await sentMessages(driver);
    const downloaded = lastAnswer(sent, "download_file");
    assert.equal(basename(downloaded.path), NODE_MSI);
    assert.equal(downloaded.verified, true);
    assert.equal(sha256(readFileSync(downloaded.path)), sha256(nodeMsi));
    assert.deepEqual(messagesOf(sent, "plan_installer_run").map((msg) => msg.args), [{ target: "node", path: downloaded.path }]);
    assert.equal(await inCard(driver, "node", '[data-testid="verification"]', "e.textContent"), "SHA-256 verified");
    assert.equal(await inCard(driver, "node", '[data-testid="run-installer-consent"]', "true"), null);
    assert.equal(await inCard(driver, "node", '[data-testid="run-installer-button"]', "e.textContent"), "Install now (needs administrator rights)");
    assert.ok((await cardText(driver, "node")).includes(`msiexec.exe /i ${downloaded.path} /passive /norestart`));
    // Once the page has settled, nothing has been started.
    await waitForSettled(driver);
    assert.equal(messagesOf(await sentMessages(driver), "start_install").length, 0);
    assert.equal(existsSync(join(m.bin, "msiexec.args")), false, "the installer ran before the click");

    // Without msiexec.exe the installer cannot start; then it fails once, its output open; each
    // retry runs the same plan.
    await click(driver, "run-installer-button", card("node"));
    await waitForCard(driver, "node", "failed");
    assert.ok((await cardText(driver, "node")).includes("The installer could not be started."));
    assert.equal(await inCard(driver, "node", '[role="alert"]', "e.getAttribute('data-error-code')"), "command_not_found");
    renameSync(join(m.bin, "later", "msiexec.exe"), join(m.bin, "msiexec.exe"));
    writeFileSync(join(m.bin, "msiexec-mode"), "fail");
    await clickRetryIn(driver, "node");
    await waitFor(driver, `return document.querySelector('${card("node")}').textContent.includes('exit code 1');`, {
      message: "the failed installer's exit code did not show",
    });
    const failed = await cardText(driver, "node");
    assert.ok(failed.includes("The installer failed (exit code 1)"), failed);
    assert.ok(failed.includes("Error 1603: a fatal error occurred"), failed);
    writeFileSync(join(m.bin, "msiexec-mode"), "ok");
    await click(driver, "install-retry", card("node"));
    await waitForCard(driver, "node", "done");
    await waitForRecheckPass(driver, "node");
    assert.ok((await cardText(driver, "node")).includes("Node.js is ready"));
    assert.deepEqual(lines(join(m.bin, "msiexec.args")), ["/i", downloaded.path, "/passive", "/norestart"]);

    sent = await sentMessages(driver);
    const plan = lastAnswer(sent, "plan_installer_run");
    assert.deepEqual(messagesOf(sent, "start_install").map((msg) => msg.args), [{ plan }, { plan }, { plan }]);
    assert.deepEqual(messagesOf(sent, "run_env_check").map((msg) => msg.args), [{ id: "node" }]);
    // The download, the failed run and the passing one.
    assert.deepEqual(stepResults(sent).map((msg) => msg.args.event.status), ["pass", "fail", "pass"]);
    assert.equal(await isDisabled(driver, "wizard-back"), false);
  });

  test("a CC Switch download that does not match its digest leaves no file; the retry goes to the opener", async () => {
    const { driver } = m;
    await click(driver, "install-download", card("cc-switch"));
    await waitForCard(driver, "cc-switch", "failed");
    const alert = await inCard(driver, "cc-switch", '[role="alert"]', "e.getAttribute('data-error-code')");
    assert.equal(alert, "hash_mismatch");
    // Only the Node.js installer is in the downloads folder: no file, finished or partial, is left.
    const downloads = dirname(downloadOf(await sentMessages(driver), NODE_MSI).path);
    assert.deepEqual(readdirSync(downloads).sort(), [NODE_MSI]);

    m.state.ccCorrupt = false;
    await clickRetryIn(driver, "cc-switch");
    await waitForCard(driver, "cc-switch", "downloaded");
    const downloaded = downloadOf(await sentMessages(driver), CC_SETUP);
    assert.equal(downloaded.path, join(downloads, CC_SETUP));
    assert.equal(await inCard(driver, "cc-switch", '[data-testid="verification"]', "e.getAttribute('data-verified')"), "true");
    assert.ok((await cardText(driver, "cc-switch")).includes("“Windows protected your PC”"));
    // CC Switch is never run by the program: the user opens its installer.
    assert.equal(messagesOf(await sentMessages(driver), "plan_installer_run").length, 1);
    // The card ends low in the main area: its button is brought out from under the footer first.
    await driver.executeScript(`document.querySelector(arguments[0]).scrollIntoView({ block: "center" });`, `${card("cc-switch")} [data-testid="install-open-file"]`);
    await click(driver, "install-open-file", card("cc-switch"));
    await driver.wait(async () => m.opener.calls().length > 0, 30000, "xdg-open was not called");
    assert.deepEqual(m.opener.calls(), [[downloaded.path]]);
    assert.deepEqual(messagesOf(await sentMessages(driver), "open_downloaded_file").map((msg) => msg.args), [{ path: downloaded.path }]);
  });

  test("the desktop client's package: a moving bar, no verification, and a run only after consent", async () => {
    const { driver } = m;
    await click(driver, "install-prepare", card("codex-app"));
    await waitForCard(driver, "codex-app", "release");
    const release = await cardText(driver, "codex-app");
    const missing = "This release ships no SHA-256, so it cannot be verified automatically";
    assert.equal(release.split(missing).length - 1, 2, release);
    for (const shown of [APP_MSIX, "official fixed download link", "about 745 MB"]) {
      assert.ok(release.includes(shown), `${shown} is missing from: ${release}`);
    }

    m.state.appGate = gate();
    await click(driver, "install-download", card("codex-app"));
    await waitForProgress(driver, "codex-app");
    const bar = await downloadBar(driver, "codex-app");
    assert.equal(bar.sized, false);
    assert.equal(bar.now, null);
    assert.equal(bar.busy, "true");
    assert.match(bar.detail, /^\d.* downloaded$/);
    await switchLanguage(driver, "zh-CN");
    console.log(`screenshot: ${await screenshot(driver, "installer-downloading-zh-CN")}`);
    await switchLanguage(driver, "en");
    m.state.appGate.open();

    await waitFor(driver, `return !!document.querySelector('${card("codex-app")} [data-testid="run-installer"]');`, {
      message: "no run plan followed the unverified download",
    });
    assert.equal(await inCard(driver, "codex-app", '[data-testid="verification"]', "e.textContent"), "Not verified (the publisher provided no hash)");
    const consent = '[data-testid="run-installer-consent"]';
    assert.equal(await inCard(driver, "codex-app", consent, "e.checked"), false);
    assert.equal(await inCard(driver, "codex-app", '[data-testid="run-installer-button"]', "e.disabled"), true);
    assert.equal(existsSync(join(m.bin, "powershell.args")), false);
    await click(driver, "run-installer-consent", card("codex-app"));
    assert.equal(await inCard(driver, "codex-app", '[data-testid="run-installer-button"]', "e.disabled"), false);
    await click(driver, "run-installer-button", card("codex-app"));
    await waitForCard(driver, "codex-app", "done");
    await waitForRecheckPass(driver, "codex-app");

    const sent = await sentMessages(driver);
    const downloaded = lastAnswer(sent, "download_file");
    assert.equal(downloaded.verified, null);
    const plan = lastAnswer(sent, "plan_installer_run");
    assert.equal(plan.installerPath, downloaded.path);
    assert.deepEqual(messagesOf(sent, "start_install").at(-1).args, { plan, acceptUnverified: true });
    assert.equal(lines(join(m.bin, "powershell.args")).at(-1), `Add-AppxPackage -Path '${downloaded.path}'`);
    console.log(`screenshot: ${await screenshot(driver, "installer-done-en")}`);
    await switchLanguage(driver, "zh-CN");
    console.log(`screenshot: ${await screenshot(driver, "installer-done-zh-CN")}`);
    await switchLanguage(driver, "en");
  });
});
