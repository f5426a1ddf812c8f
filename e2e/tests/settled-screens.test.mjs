// A screen does not move under the pointer once it looks settled, in the real window: from the
// first frame in which the page has every answer it asked for and draws nothing new, Next keeps its
// place and every card its height.
// - The configure screen, its config.toml text and the file's status held back until the screen
//   has settled without them, then let through: the card keeps the room of what comes, at the
//   default size and at the smallest with help open.
// - Every screen on the way to the done screen, from its first settled frame until what the page
//   put off for later (a call made a while after the screen opened) has been done too.
// - A screen drawn from what the program already said (configure, come back to) and one whose card
//   waits for its plan (install, first visit), recorded frame by frame: Next and Back stand where
//   the screen's first frame put them.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { sharedByGroup } from "../lib/group.mjs";
import { setWindowSize } from "../lib/layout.mjs";
import { startMachine } from "../lib/machine.mjs";
import { setHelp, waitFor, waitForTestId } from "../lib/page.mjs";
import {
  holdAnswers,
  recordedStates,
  recordFrames,
  recordFromStart,
  recordStates,
  recordTimers,
  releaseAnswers,
  sentMessages,
  stopFrames,
  waitForQuiet,
  waitForSettled,
} from "../lib/record.mjs";
import { continuePastChecks, finishAnyway, goOnToVerify, openStep, skipInstallsToConfigure, startChecks } from "../lib/walks.mjs";

// Where Next stands in the main area's content, and the height of every card.
const LAYOUT = `const main = document.querySelector('[data-testid="main-area"]');
  const next = document.querySelector('[data-testid="wizard-next"]');
  return { next: next ? Math.round(next.getBoundingClientRect().top + main.scrollTop) : null,
    cards: [...main.querySelectorAll('.card')].map((card) => (card.getAttribute('data-testid') ?? 'card') + ' ' + Math.round(card.getBoundingClientRect().height)) };`;

// The layouts recorded under `name` after the first, each told apart from the first.
async function movesAfterFirst(driver, name) {
  const [first, ...later] = await recordedStates(driver, name);
  return later.map((layout) => `Next ${first.next} → ${layout.next}, cards ${first.cards.join(", ")} → ${layout.cards.join(", ")}`);
}

// The commands the configure screen's config.toml card asks for by itself once it is shown.
const CARD_COMMANDS = ["get_codex_config_template", "codex_config_status"];

describe("the configure screen keeps its size once it looks settled", () => {
  // Codex is missing: the checks fail, and the install screen leads on to configure.
  const m = sharedByGroup(
    () => startMachine({ tools: { codex: { where: "nowhere" } } }),
    async ({ driver }) => {
      await recordFromStart(driver);
      await startChecks(driver);
      await continuePastChecks(driver);
    },
  );

  // Opens the configure screen with the card's answers held; from its first settled frame on,
  // notes its layout while the card asks for them and once they are let through; answers how the
  // layout changed.
  async function cardAnswersCome(driver, open) {
    const sentBefore = (await sentMessages(driver)).length;
    await holdAnswers(driver, { only: CARD_COMMANDS });
    await open();
    await waitForSettled(driver, 30000, { exceptHeld: true });
    await recordStates(driver, "layout", LAYOUT);
    await waitFor(
      driver,
      `const sent = window.__qoSent.slice(arguments[0]).filter((m) => m.held).map((m) => m.cmd);
       return arguments[1].every((cmd) => sent.includes(cmd));`,
      { args: [sentBefore, CARD_COMMANDS], message: "the card did not ask for its text and status" },
    );
    await waitForSettled(driver, 30000, { exceptHeld: true });
    await releaseAnswers(driver);
    await waitForSettled(driver);
    await waitForTestId(driver, "config-status");
    return movesAfterFirst(driver, "layout");
  }

  test("at the default size, and at the smallest with help open", async () => {
    const { driver } = m;
    await setWindowSize(driver, 1080, 720);
    const moves = await cardAnswersCome(driver, () => skipInstallsToConfigure(driver));
    await setWindowSize(driver, 900, 600);
    await openStep(driver, "install");
    await setHelp(driver, true);
    await waitForSettled(driver);
    moves.push(...(await cardAnswersCome(driver, () => openStep(driver, "configure"))));
    await setHelp(driver, false);
    assert.deepEqual(moves, []);
  });
});

describe("every screen keeps its layout once it looks settled", () => {
  const m = sharedByGroup(
    () => startMachine({ tools: { codex: { where: "nowhere" } } }),
    async ({ driver }) => {
      await recordFromStart(driver);
      await recordTimers(driver);
    },
  );

  test("the checks, install, configure, verify and done screens", async () => {
    const { driver } = m;
    const moves = [];
    for (const [step, reach] of [
      ["env_check", () => startChecks(driver)],
      ["install", () => continuePastChecks(driver)],
      ["configure", () => skipInstallsToConfigure(driver)],
      ["verify", () => goOnToVerify(driver)],
      ["done", () => finishAnyway(driver)],
    ]) {
      await reach();
      await waitForSettled(driver);
      await recordStates(driver, "layout", LAYOUT);
      await waitForQuiet(driver);
      moves.push(...(await movesAfterFirst(driver, "layout")).map((move) => `${step}: ${move}`));
    }
    assert.deepEqual(moves, []);
  });
});

// Where Next and Back of the screen `screen` (its test id) stand in the main area's content; null
// before the screen is drawn.
const PLACES = (screen) => `const main = document.querySelector('[data-testid="main-area"]');
  const shown = document.querySelector('[data-testid="${screen}"]');
  if (!shown) return null;
  const at = (id) => {
    const e = shown.querySelector('[data-testid="' + id + '"]');
    if (!e) return null;
    const r = e.getBoundingClientRect();
    return Math.round(r.left) + ',' + Math.round(r.top + main.scrollTop);
  };
  return { next: at('wizard-next'), back: at('wizard-back') };`;

describe("a screen's buttons stand where its first frame put them", () => {
  // Codex is missing: the install screen plans its npm install as it opens.
  const m = sharedByGroup(
    () => startMachine({ tools: { codex: { where: "nowhere" } } }),
    async ({ driver }) => {
      await recordFromStart(driver);
      await startChecks(driver);
    },
  );

  // Reaches the screen `screen` with `reach`, recording its Next's and Back's places frame by frame
  // until the page is quiet; answers every place after the first.
  async function movesFromFirstFrame(driver, screen, reach) {
    await recordFrames(driver, screen, PLACES(screen));
    await reach();
    await waitForTestId(driver, screen);
    await waitForQuiet(driver);
    await stopFrames(driver, screen);
    const [first, ...later] = (await recordedStates(driver, screen)).filter((places) => places !== null);
    return later.map((places) => `${screen}: Next ${first.next} → ${places.next}, Back ${first.back} → ${places.back}`);
  }

  test("the install screen's first visit, and the configure screen come back to", async () => {
    const { driver } = m;
    await recordTimers(driver);
    const moves = await movesFromFirstFrame(driver, "install-step", () => continuePastChecks(driver));
    await skipInstallsToConfigure(driver);
    await waitForQuiet(driver);
    await goOnToVerify(driver);
    await waitForQuiet(driver);
    moves.push(...(await movesFromFirstFrame(driver, "configure-step", () => openStep(driver, "configure"))));
    assert.deepEqual(moves, []);
  });
});
