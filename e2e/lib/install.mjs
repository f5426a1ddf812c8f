// Looking at the install screen's cards and at what the page sent while installing.
import assert from "node:assert/strict";
import { waitFor } from "./page.mjs";

// The CSS selector of a target's card.
export const installCard = (target) => `[data-testid="install-card-${target}"]`;

export const cardPhase = (driver, target) =>
  driver.executeScript("const e = document.querySelector(arguments[0]); return e ? e.getAttribute('data-phase') : null;", installCard(target));

export const waitForCard = (driver, target, wanted, timeout = 30000) =>
  waitFor(driver, "const e = document.querySelector(arguments[0]); return !!e && e.getAttribute('data-phase') === arguments[1];", {
    timeout,
    args: [installCard(target), wanted],
    message: `the ${target} card did not reach ${wanted}`,
  });

export const cardText = (driver, target) =>
  driver.executeScript("return document.querySelector(arguments[0]).textContent;", installCard(target));

// Waits until the target's re-check shows a pass.
export const waitForRecheckPass = (driver, target) =>
  waitFor(driver, `return !!document.querySelector(arguments[0] + ' [data-testid="install-recheck"][data-status="pass"]');`, {
    args: [installCard(target)],
    message: `the ${target} re-check did not pass`,
  });

export const messagesOf = (sent, cmd) => sent.filter((msg) => msg.cmd === cmd);

// The install step's "step_result" telemetry events.
export const stepResults = (sent) =>
  sent.filter((msg) => msg.cmd === "track_event" && msg.args.event.name === "step_result" && msg.args.event.step === "install");

// The screen subscribed to its three events before it sent the first `cmd`.
export function assertListensBefore(sent, cmd) {
  const first = sent.findIndex((msg) => msg.cmd === cmd);
  assert.ok(first >= 0, `${cmd} was never sent`);
  const listens = sent
    .map((msg, index) => [msg, index])
    .filter(([msg]) => msg.cmd === "plugin:event|listen" && /^(install|download):\/\//.test(msg.args.event));
  assert.deepEqual(listens.map(([msg]) => msg.args.event).sort(), ["download://progress", "install://done", "install://output"]);
  assert.ok(listens.every(([, index]) => index < first), `${cmd} was sent before the listen messages`);
}
