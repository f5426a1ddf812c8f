// Compares the program with two bare windows (bench/bare_window.cpp): one showing the page's first
// screen as a static page (the welcome screen's markup and texts in the start language, the page's
// own style sheet and logo, no script: the fair reference) and one showing a tiny page. Read for
// each start, with compositing off and on: process start to the first contentful paint and to
// DOMContentLoaded, and the PSS of the whole process tree (window, web and network processes) 3 s
// after DOMContentLoaded. In the program's starts it then times a language switch there and back,
// the first visit of the next step and repeat visits (bench/page_timing.mjs).
//
// The three run in turns under the same X server, each started through WebKitWebDriver by a
// launcher that notes the instant it starts them, and are read the same way (the page's own
// timeline, then /proc). Prints min / median / max per program and of the ratios program / static
// first screen, then machine-readable lines:
//   ratio <off|on> fcp=<median> pss=<median>            program / static first screen
//   steps first=<ms> repeat=<ms> language=<ms> longest-task=<ms>
// (the steps line gives, per figure, the larger of the two modes' medians).
// Run it through bench/compare-window.sh, which writes the static first screen.
import { setTimeout as sleep } from "node:timers/promises";
import { treePssMiB } from "../harness/proc.mjs";
import { makeHome, startSession } from "../harness/session.mjs";
import { startTimes, stepTimings } from "./page_timing.mjs";

const pairs = Number(process.argv[2] ?? 15);
const { QO_APP_BINARY: appBinary, QO_BARE_BINARY: bareBinary, QO_FIRST_SCREEN_DIR: firstScreenDir } = process.env;
if (!appBinary || !bareBinary || !firstScreenDir || !(pairs > 0)) {
  console.error("usage: QO_APP_BINARY=… QO_BARE_BINARY=… QO_FIRST_SCREEN_DIR=… node compare_window.mjs [pairs]");
  process.exit(2);
}
const SETTLE_MS = 3000;

const programs = {
  app: { label: "program", binary: appBinary, browserName: "quorvalent-onboarding", steps: true },
  first: { label: "static first screen", binary: bareBinary, browserName: "bare-window", page: firstScreenDir },
  tiny: { label: "tiny page", binary: bareBinary, browserName: "bare-window" },
};
const names = Object.keys(programs);
for (const program of Object.values(programs)) program.home = makeHome("qo-bench-");

// One start of one program: ms from process start to FCP and to DOMContentLoaded, MiB of PSS, and
// for the program the step and language timings.
async function measure(program, compositing) {
  const session = await startSession({
    home: program.home,
    binary: program.binary,
    browserName: program.browserName,
    timedStart: true,
    env: {
      WEBKIT_DISABLE_COMPOSITING_MODE: compositing ? undefined : "1",
      QO_BARE_PAGE: program.page,
    },
  });
  try {
    const { driver } = session;
    const times = await startTimes(driver);
    await sleep(Math.max(0, times.dcl + SETTLE_MS - Date.now()));
    const { mib } = treePssMiB(session.appPid());
    const started = session.startedAtMs();
    const got = { fcpMs: times.fcp - started, dclMs: times.dcl - started, pssMiB: mib };
    if (program.steps) got.steps = await stepTimings(driver);
    return got;
  } finally {
    await session.stop();
  }
}

const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => {
  const s = sorted(values);
  const mid = Math.floor(s.length / 2);
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
};
const spread = (values, digits = 2) => {
  const s = sorted(values);
  return `${s[0].toFixed(digits)} / ${median(s).toFixed(digits)} / ${s.at(-1).toFixed(digits)}`;
};
const pad = (text) => text.padEnd(36);

const machine = [];
const stepMedians = [];
try {
  for (const compositing of [false, true]) {
    const mode = compositing ? "on" : "off";
    // One start of each first, so all meet warm caches.
    for (const name of names) await measure(programs[name], compositing);
    const rows = [];
    for (let pair = 1; pair <= pairs; pair++) {
      // Turn the order every round, so a drift of the machine's load falls on all alike.
      const order = names.map((_, i) => names[(i + pair) % names.length]);
      const got = {};
      for (const name of order) got[name] = await measure(programs[name], compositing);
      rows.push(got);
      const figures = (field, digits) => names.map((name) => got[name][field].toFixed(digits)).join(" / ");
      const steps = got.app.steps;
      console.log(
        `compositing ${mode}, round ${pair}: FCP ${figures("fcpMs", 0)} ms, DCL ${figures("dclMs", 0)} ms, ` +
          `PSS ${figures("pssMiB", 1)} MiB (${names.map((name) => programs[name].label).join(" / ")}); ` +
          `steps first ${steps.first.toFixed(0)}, repeat ${steps.repeat.map((ms) => ms.toFixed(0)).join(" ")}, ` +
          `language ${steps.language.map((ms) => ms.toFixed(0)).join(" ")} ms ` +
          `(longest task ${Math.max(...steps.languageTask).toFixed(0)} ms)`,
      );
    }
    const column = (name, field) => rows.map((row) => row[name][field]);
    const ratios = (field) => rows.map((row) => row.app[field] / row.first[field]);
    console.log(`\ncompositing ${mode}, ${pairs} rounds (min / median / max)`);
    for (const [field, title, unit, digits] of [
      ["fcpMs", "start → first contentful paint", "ms", 0],
      ["dclMs", "start → DOMContentLoaded", "ms", 0],
      ["pssMiB", "whole-tree PSS", "MiB", 1],
    ]) {
      console.log(`  ${title}`);
      for (const name of names) console.log(`    ${pad(programs[name].label)}${spread(column(name, field), digits)} ${unit}`);
      console.log(`    ${pad("ratio program / static first screen")}${spread(ratios(field))}`);
    }
    const steps = rows.map((row) => row.app.steps);
    const stepFigures = {
      first: steps.map((s) => s.first),
      repeat: steps.flatMap((s) => s.repeat),
      language: steps.flatMap((s) => s.language),
      task: steps.map((s) => Math.max(...s.languageTask)),
    };
    // Where the time went, as medians: the click's own task, then until the frame that shows the
    // result starts, then that frame until it is noted as painted.
    const shape = (key) => {
      const all = steps.flatMap((s) => s.parts[key]);
      const click = median(all.map((got) => got.clickTaskMs));
      const frame = median(all.map((got) => got.frameStartMs));
      const whole = median(all.map((got) => got.ms));
      return ` (medians: click task ${click.toFixed(0)}, frame starts at ${frame.toFixed(0)}, painted at ${whole.toFixed(0)})`;
    };
    console.log("  program, click → painted frame");
    console.log(`    ${pad("next step, first visit")}${spread(stepFigures.first, 0)} ms${shape("first")}`);
    console.log(`    ${pad("next step, repeat visit")}${spread(stepFigures.repeat, 0)} ms${shape("repeat")}`);
    console.log(`    ${pad("language switch")}${spread(stepFigures.language, 0)} ms${shape("language")}`);
    console.log(`    ${pad("longest task in a language switch")}${spread(stepFigures.task, 0)} ms\n`);
    machine.push(`ratio ${mode} fcp=${median(ratios("fcpMs")).toFixed(2)} pss=${median(ratios("pssMiB")).toFixed(2)}`);
    stepMedians.push(Object.fromEntries(Object.entries(stepFigures).map(([key, values]) => [key, median(values)])));
  }
  const worst = (key) => Math.max(...stepMedians.map((medians) => medians[key])).toFixed(0);
  machine.push(
    `steps first=${worst("first")} repeat=${worst("repeat")} language=${worst("language")} longest-task=${worst("task")}`,
  );
  console.log(machine.join("\n"));
} finally {
  for (const program of Object.values(programs)) program.home.remove();
}
