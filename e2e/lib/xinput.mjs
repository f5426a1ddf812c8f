// Real input to the window: key presses and clicks made by the X server's test extension (XTest,
// through xdotool), so that they reach the window as a user's do, through the shell's own key
// handling, and not as the automation session's events.
import { execFileSync } from "node:child_process";

const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8", timeout: 30000 }).trim();

// The window of the program `appPid` runs, with the keyboard focus: each key goes to it.
export function focusedAppWindow(appPid) {
  const ids = xdotool("search", "--onlyvisible", "--pid", String(appPid), "--name", "^Quorvalent Onboarding$")
    .split("\n")
    .filter(Boolean);
  if (ids.length !== 1) throw new Error(`expected one window of process ${appPid}, found ${ids.length}`);
  const id = ids[0];
  xdotool("windowfocus", "--sync", id);
  return {
    // Presses keys one after the other, each named as xdotool names it ("ctrl+z", "Tab", "7").
    keys: (...names) => xdotool("key", "--clearmodifiers", ...names),
    // A primary click at a point of the page given in CSS pixels from the viewport's corner.
    click: async (driver, { x, y }) => {
      const scale = await driver.executeScript("return window.devicePixelRatio;");
      xdotool("mousemove", "--window", id, "--sync", String(Math.round(x * scale)), String(Math.round(y * scale)));
      xdotool("click", "1");
    },
  };
}
