// The desktop's colour scheme switched while the window is open. GTK takes GTK_THEME only at its
// start; a live switch comes from an XSETTINGS manager (xsettingsd) on the test's display that
// changes Net/ThemeName. The page sees the theme's dark variant as `prefers-color-scheme: dark`.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { waitFor } from "./page.mjs";

const THEMES = { light: "Adwaita", dark: "Adwaita-dark" };

const settingsText = (scheme) => `Net/ThemeName "${THEMES[scheme]}"\n`;

// Starts the settings manager with the theme of `scheme` ("light" or "dark") and answers once it
// owns the display's settings: windows started from then on take their theme from it. `stop()`
// ends it; `switchTo(driver, scheme)` changes the theme and waits until the page has the scheme.
export async function startSchemeManager(scheme) {
  const folder = mkdtempSync(join(tmpdir(), "qo-xsettings-"));
  const file = join(folder, "xsettingsd.conf");
  writeFileSync(file, settingsText(scheme));
  const manager = spawn("xsettingsd", ["-c", file], { stdio: ["ignore", "ignore", "pipe"] });
  let said = "";
  try {
    await new Promise((ready, failed) => {
      manager.on("error", failed);
      manager.on("exit", (code) => failed(new Error(`xsettingsd ended (${code}) before it owned the settings: ${said}`)));
      manager.stderr.on("data", (chunk) => {
        said += chunk;
        if (said.includes("Took ownership of selection")) ready();
      });
    });
  } catch (error) {
    manager.kill();
    rmSync(folder, { recursive: true, force: true });
    throw error;
  }
  manager.removeAllListeners("exit");
  manager.stderr.resume();
  return {
    async switchTo(driver, next) {
      writeFileSync(file, settingsText(next));
      manager.kill("SIGHUP");
      await waitFor(driver, `return matchMedia('(prefers-color-scheme: dark)').matches === arguments[0];`, {
        args: [next === "dark"],
        message: `the page never had the ${next} scheme`,
      });
    },
    async stop() {
      if (manager.exitCode === null && manager.signalCode === null) {
        const ended = new Promise((done) => manager.once("exit", done));
        manager.kill();
        await ended;
      }
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
