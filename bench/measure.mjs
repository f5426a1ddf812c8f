// Measures the window (not a test): the time from the program's process start to the page's first
// script having run (DOMContentLoaded) and to its first contentful paint, and the memory of the whole process tree (the program and its WebKit
// processes, PSS from /proc/<pid>/smaps_rollup). Prints the median of several runs. The start is
// the instant the program's own launcher started it (the start ticks of /proc/<pid>/stat are not
// to be trusted against the wall clock on every machine, and the boot time of /proc/stat counts
// whole seconds).
//
//   QO_BIN_DIR=<build>/bin xvfb-run -a node bench/measure.mjs [runs]
import { setTimeout as sleep } from "node:timers/promises";
import { treePssMiB } from "../harness/proc.mjs";
import { startTimes } from "./page_timing.mjs";
import { makeHome, startSession, waitForPage } from "../harness/session.mjs";

const runs = Number(process.argv[2] ?? 7);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const home = makeHome("qo-measure-");
const startup = [];
const paint = [];
const memory = [];
try {
  for (let run = 0; run <= runs; run++) {
    const session = await startSession({ home, timedStart: true });
    try {
      await waitForPage(session.driver);
      const pid = session.appPid();
      const { dcl: firstScript, fcp } = await startTimes(session.driver);
      await sleep(1500);
      const { mib, processes } = treePssMiB(pid);
      if (run === 0) continue; // the first run warms the caches
      startup.push(firstScript - session.startedAtMs());
      paint.push(fcp - session.startedAtMs());
      memory.push(mib);
      console.log(
        `run ${run}: first page script after ${Math.round(startup.at(-1))} ms, ` +
          `first contentful paint after ${Math.round(paint.at(-1))} ms, ` +
          `${processes} processes, PSS ${mib.toFixed(1)} MiB`,
      );
    } finally {
      await session.stop();
    }
  }
} finally {
  home.remove();
}
console.log(
  `median of ${runs}: first page script ${Math.round(median(startup))} ms and first contentful paint ` +
    `${Math.round(median(paint))} ms after process start; ` +
    `whole-tree PSS ${median(memory).toFixed(1)} MiB`,
);
