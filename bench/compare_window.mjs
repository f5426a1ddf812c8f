// Compares the program with the bare window (bench/bare_window.cpp): start-up (process start to
// the page's DOMContentLoaded) and the PSS of the whole process tree (window, web and network
// processes) 3 s after it, with compositing off and on. Both programs run in turns under the same
// X server and are read the same way: started through WebKitWebDriver by a launcher that notes
// the instant it starts them, the page's own navigation timing, then /proc. Prints min / median /
// max of the pair ratios (program / bare window). Run it through bench/compare-window.sh.
import { setTimeout as sleep } from "node:timers/promises";
import { treePssMiB } from "../e2e/lib/proc.mjs";
import { makeHome, startSession } from "../e2e/lib/session.mjs";

const pairs = Number(process.argv[2] ?? 15);
const { QO_APP_BINARY: appBinary, QO_BARE_BINARY: bareBinary } = process.env;
if (!appBinary || !bareBinary || !(pairs > 0)) {
  console.error("usage: QO_APP_BINARY=… QO_BARE_BINARY=… node compare_window.mjs [pairs]");
  process.exit(2);
}
const SETTLE_MS = 3000;

const programs = {
  app: { binary: appBinary, browserName: "quorvalent-onboarding", home: makeHome("qo-bench-app-") },
  bare: { binary: bareBinary, browserName: "bare-window", home: makeHome("qo-bench-bare-") },
};

// One start of one program: ms from process start to DOMContentLoaded, and MiB of PSS.
async function measure(program, compositing) {
  const session = await startSession({
    home: program.home,
    binary: program.binary,
    browserName: program.browserName,
    timedStart: true,
    env: { WEBKIT_DISABLE_COMPOSITING_MODE: compositing ? undefined : "1" },
  });
  try {
    const { driver } = session;
    await driver.wait(() => driver.executeScript("return document.readyState === 'complete';"), 20000);
    const firstScript = await driver.executeScript(
      "const n = performance.getEntriesByType('navigation')[0];" +
        "return performance.timeOrigin + n.domContentLoadedEventStart;",
    );
    await sleep(Math.max(0, firstScript + SETTLE_MS - Date.now()));
    const { mib } = treePssMiB(session.appPid());
    return { startMs: firstScript - session.startedAtMs(), pssMiB: mib };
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

try {
  for (const compositing of [false, true]) {
    const mode = `compositing ${compositing ? "on" : "off"}`;
    // One start of each first, so both meet warm caches.
    await measure(programs.app, compositing);
    await measure(programs.bare, compositing);
    const rows = [];
    for (let pair = 1; pair <= pairs; pair++) {
      // Alternate which goes first, so a drift of the machine's load falls on both alike.
      const order = pair % 2 ? ["app", "bare"] : ["bare", "app"];
      const got = {};
      for (const name of order) got[name] = await measure(programs[name], compositing);
      rows.push(got);
      console.log(
        `${mode}, pair ${pair}: start ${got.app.startMs.toFixed(0)} / ${got.bare.startMs.toFixed(0)} ms, ` +
          `PSS ${got.app.pssMiB.toFixed(1)} / ${got.bare.pssMiB.toFixed(1)} MiB (program / bare window)`,
      );
    }
    const column = (name, field) => rows.map((row) => row[name][field]);
    const ratios = (field) => rows.map((row) => row.app[field] / row.bare[field]);
    console.log(`\n${mode}, ${pairs} pairs (min / median / max)`);
    console.log(`  start, program       ${spread(column("app", "startMs"), 0)} ms`);
    console.log(`  start, bare window   ${spread(column("bare", "startMs"), 0)} ms`);
    console.log(`  start ratio          ${spread(ratios("startMs"))}`);
    console.log(`  PSS, program         ${spread(column("app", "pssMiB"), 1)} MiB`);
    console.log(`  PSS, bare window     ${spread(column("bare", "pssMiB"), 1)} MiB`);
    console.log(`  PSS ratio            ${spread(ratios("pssMiB"))}\n`);
  }
} finally {
  programs.app.home.remove();
  programs.bare.home.remove();
}
