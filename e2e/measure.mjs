// Measures the window (not a test): the time from the program's process start to the page's first
// script having run, and the memory of the whole process tree (the program and its WebKit
// processes, PSS from /proc/<pid>/smaps_rollup). Prints the median of several runs.
//
//   QO_BIN_DIR=<build>/bin xvfb-run -a node measure.mjs [runs]
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { setTimeout as sleep } from "node:timers/promises";
import { childPids, makeHome, startSession, waitForPage } from "./lib/session.mjs";

const runs = Number(process.argv[2] ?? 7);
const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }));
const bootTime = Number(/^btime (\d+)$/m.exec(readFileSync("/proc/stat", "utf8"))[1]);

// Wall-clock start of a process, in ms since the epoch (resolution: one clock tick).
function processStartMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (bootTime + Number(fields[19]) / ticksPerSecond) * 1000;
}

function tree(pid) {
  return [pid, ...childPids(pid).flatMap(tree)];
}

function pssKiB(pid) {
  try {
    return Number(/^Pss:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))[1]);
  } catch {
    return 0;
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const home = makeHome("qo-measure-");
const startup = [];
const memory = [];
try {
  for (let run = 0; run <= runs; run++) {
    const session = await startSession({ home });
    try {
      await waitForPage(session.driver);
      const pid = session.appPid();
      const firstScript = await session.driver.executeScript(
        "const n = performance.getEntriesByType('navigation')[0];" +
          "return performance.timeOrigin + n.domContentLoadedEventStart;",
      );
      await sleep(1500);
      const pids = tree(pid);
      const kib = pids.reduce((sum, p) => sum + pssKiB(p), 0);
      if (run === 0) continue; // the first run warms the caches
      startup.push(firstScript - processStartMs(pid));
      memory.push(kib / 1024);
      console.log(
        `run ${run}: first page script after ${Math.round(startup.at(-1))} ms, ` +
          `${pids.length} processes, PSS ${memory.at(-1).toFixed(1)} MiB`,
      );
    } finally {
      await session.stop();
    }
  }
} finally {
  home.remove();
}
console.log(
  `median of ${runs}: first page script ${Math.round(median(startup))} ms after process start; ` +
    `whole-tree PSS ${median(memory).toFixed(1)} MiB`,
);
