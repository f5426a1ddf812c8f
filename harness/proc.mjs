// What /proc says about the window's processes: the descendants and the memory of a process tree.
import { readFileSync } from "node:fs";
import { childPids } from "./session.mjs";

// A process and all its descendants.
export function processTree(pid) {
  return [pid, ...childPids(pid).flatMap(processTree)];
}

// The proportional set size of a process in KiB (0 once it has ended).
export function pssKiB(pid) {
  try {
    return Number(/^Pss:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))[1]);
  } catch {
    return 0;
  }
}

// The PSS of a whole tree in MiB, with the number of processes counted.
export function treePssMiB(pid) {
  const pids = processTree(pid);
  return { mib: pids.reduce((sum, p) => sum + pssKiB(p), 0) / 1024, processes: pids.length };
}
