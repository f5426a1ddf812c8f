// Real input to the window: key presses and clicks made by the X server's test extension (XTest,
// through xdotool), so that they reach the window as a user's do, through the shell's own key
// handling, and not as the automation session's events.
import { execFileSync } from "node:child_process";

const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8", timeout: 30000 }).trim();

// The window of the program `appPid` runs, with the keyboard focus: each key goes to it. `title`
// matches the window's title; null takes the process's one window whatever its title (a bare
// window of the benchmarks sets none).
export function focusedAppWindow(appPid, { title = "^Quorvalent Onboarding$" } = {}) {
  const byTitle = title === null ? [] : ["--name", title];
  const ids = xdotool("search", "--onlyvisible", "--pid", String(appPid), ...byTitle)
    .split("\n")
    .filter(Boolean);
  if (ids.length !== 1) throw new Error(`expected one window of process ${appPid}, found ${ids.length}`);
  const id = ids[0];
  xdotool("windowfocus", "--sync", id);
  // Where the pointer is: a move with --sync to where it already is would wait for ever.
  let at = null;
  async function moveTo(driver, { x, y }) {
    const scale = await driver.executeScript("return window.devicePixelRatio;");
    const to = [Math.round(x * scale), Math.round(y * scale)];
    if (at !== null && at[0] === to[0] && at[1] === to[1]) return;
    xdotool("mousemove", "--window", id, "--sync", String(to[0]), String(to[1]));
    at = to;
  }
  return {
    // Presses keys one after the other, each named as xdotool names it ("ctrl+z", "Tab", "7").
    keys: (...names) => xdotool("key", "--clearmodifiers", ...names),
    // Presses a key and holds it (the X server repeats it, as a held key repeats), and lets it go.
    keyDown: (name) => xdotool("keydown", name),
    keyUp: (name) => xdotool("keyup", name),
    // Presses each key of `names` `delayMs` after the one before, as fast typing or a held key
    // does: the window gets them queued while it may still be busy with the earlier ones.
    keysEvery: (delayMs, names) => xdotool("key", "--clearmodifiers", "--delay", String(delayMs), ...names),
    // A primary click at a point of the page given in CSS pixels from the viewport's corner; with
    // `count` 2 or 3, a double or triple click there.
    click: async (driver, point, count = 1) => {
      await moveTo(driver, point);
      xdotool("click", "--repeat", String(count), "--delay", "80", "1");
    },
    // Turns the wheel at a point of the page by `notches` clicks, `delayMs` apart: down for a
    // positive count, up for a negative one.
    wheel: async (driver, point, notches, delayMs = 40) => {
      await moveTo(driver, point);
      xdotool("click", "--repeat", String(Math.abs(notches)), "--delay", String(delayMs), notches > 0 ? "5" : "4");
    },
    // A primary press at `point`, held: answers how to move the pointer with the button held
    // (`to(point)`) and how to let it go (`release()`).
    hold: async (driver, point) => {
      await moveTo(driver, point);
      xdotool("mousedown", "1");
      return { to: (next) => moveTo(driver, next), release: () => xdotool("mouseup", "1") };
    },
    // A primary press at `from`, a move to `to` in a few steps with the button held, and its release.
    drag: async (driver, from, to) => {
      await moveTo(driver, from);
      xdotool("mousedown", "1");
      for (const step of [0.25, 0.5, 0.75, 1]) {
        await moveTo(driver, { x: from.x + (to.x - from.x) * step, y: from.y + (to.y - from.y) * step });
      }
      xdotool("mouseup", "1");
    },
  };
}
