// The ways through the wizard that lead a test to the screen it looks at, taken as a new user
// would. Each step waits until the screen it leads to is there. Next is pressed from the page: a
// screen still filling in below can move it under the pointer.
import { sharedByGroup } from "./group.mjs";
import { startMachine } from "./machine.mjs";
import { click, clickFromPage, waitFor, waitForPhase, waitForTestId } from "./page.mjs";
import { recordFromStart } from "./record.mjs";
import { focusedAppWindow } from "./xinput.mjs";

// Presses Next once it can be pressed. `meanwhile`, page script run before each look at Next, may
// act on the screen first or answer false to wait on.
async function pressNext(driver, meanwhile = "") {
  await waitFor(
    driver,
    `${meanwhile}
     const next = document.querySelector('[data-testid="wizard-next"]');
     return !!next && !next.disabled && next.getAttribute('aria-disabled') !== 'true';`,
    { message: "Next could not be pressed" },
  );
  await clickFromPage(driver, "wizard-next");
}

// From the start screen: starts the checks and waits until they are done.
export async function startChecks(driver) {
  await click(driver, "welcome-start");
  await waitForPhase(driver, "done");
}

// From the start screen in English, with the shell messages recorded from then on: starts the
// wizard and waits until the environment check is done.
export async function runEnvironmentCheck(driver) {
  await recordFromStart(driver);
  await startChecks(driver);
}

// From the finished environment check to the install screen, whatever the check found: ticks
// "continue anyway" when it is offered.
export async function continuePastChecks(driver) {
  await pressNext(
    driver,
    `const tick = document.querySelector('[data-testid="env-check-continue-anyway"]');
     if (tick && !tick.checked) tick.click();`,
  );
  await waitForTestId(driver, "install-step");
}

// On the install screen: skips every card that waits for the user, then goes on to the configure
// screen and waits for its steps.
export async function skipInstallsToConfigure(driver) {
  await pressNext(
    driver,
    `if (!document.querySelector('[data-testid="install-step"]')) return false;
     const skip = document.querySelector('[data-testid="install-skip"]');
     if (skip) { skip.click(); return false; }`,
  );
  await waitForTestId(driver, "guide-steps");
}

// From the configure screen to the verify screen.
export async function goOnToVerify(driver) {
  await pressNext(driver);
  await waitForTestId(driver, "verify-step");
}

// On the verify screen with nothing verified: finishes anyway, then goes on to the done screen.
export async function finishAnyway(driver) {
  await waitForTestId(driver, "verify-finish-anyway");
  await clickFromPage(driver, "verify-finish-anyway");
  await pressNext(driver);
  await waitForTestId(driver, "done-step");
}

// From the start screen through the checks and the install screen, everything there skipped, to
// the configure screen.
export async function walkToConfigure(driver) {
  await startChecks(driver);
  await continuePastChecks(driver);
  await skipInstallsToConfigure(driver);
}

// From the start screen on to the verify screen.
export async function walkToVerify(driver) {
  await walkToConfigure(driver);
  await goOnToVerify(driver);
}

// From the start screen through every step to the done screen, so that each step can be opened
// from the step list.
export async function walkToDone(driver) {
  await walkToVerify(driver);
  await finishAnyway(driver);
}

// From the start screen in English, with the shell messages recorded from then on, through every
// step to the done screen: each step can be opened from the step list from then on.
export async function reachEveryStep(driver) {
  await recordFromStart(driver);
  await walkToDone(driver);
}

// A window shared by a group's tests on a machine where Codex is missing (the checks fail), every
// step reached on the way to the done screen, its X window found for real input.
export const sharedEveryStepMachine = () =>
  sharedByGroup(
    () => startMachine({ tools: { codex: { where: "nowhere" } } }),
    async (started) => {
      await reachEveryStep(started.driver);
      started.x = focusedAppWindow(started.appPid());
    },
  );

// Opens a step reached before from the step list and waits for its screen: the checks' results,
// the configure screen's steps.
export async function openStep(driver, step) {
  await click(driver, `step-${step}`);
  await waitForTestId(driver, `${step.replace("_", "-")}-step`);
  if (step === "env_check") await waitForPhase(driver, "done");
  if (step === "configure") await waitForTestId(driver, "guide-steps");
}
