// An open dialog and its backdrop cover everything behind them in the real window: the main
// area's scrollbar is drawn neither over the PATH repair dialog nor over the environment
// clean-up dialog, nor over the dimmed page around them, at the smallest size with help and at a
// large size, in both colour schemes.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { sharedByGroup } from "../lib/group.mjs";
import { HEALTHY_MACHINE, USER_ENVIRONMENT_KEY, registryOf, startMachine } from "../lib/machine.mjs";
import { scrollbarOverDialog, setWindowSize } from "../lib/layout.mjs";
import { click, setHelp, switchLanguage, waitFor, waitForNoDialog } from "../lib/page.mjs";
import { startChecks } from "../lib/walks.mjs";

// Codex CLI installed but not on PATH (the PATH repair) and a leftover API key (the clean-up).
const startDialogMachine = (scheme) =>
  startMachine({
    tools: { codex: { version: "codex-cli 0.46.0", where: "npm-global" } },
    registry: registryOf(HEALTHY_MACHINE, {
      hkcu: { [USER_ENVIRONMENT_KEY]: { OPENAI_API_KEY: "sk-dialog-cover-123456" } },
    }),
    env: scheme === "dark" ? { GTK_THEME: "Adwaita:dark" } : {},
  });

const DIALOGS = [
  { fix: "fix-repair_path", row: "codex", dialog: "path-repair-dialog" },
  { fix: "fix-clean_env_vars", row: "env_vars", dialog: "env-cleanup-dialog" },
];
const SIZES = [
  { size: [900, 600], help: true },
  { size: [1400, 900], help: false },
  { size: [1400, 900], help: true },
];

for (const scheme of ["light", "dark"]) {
  describe(`open dialogs in the ${scheme} scheme`, () => {
    const m = sharedByGroup(
      () => startDialogMachine(scheme),
      async ({ driver }) => {
        await switchLanguage(driver, "en");
        await startChecks(driver);
      },
    );

    test("the main area's scrollbar is drawn neither over a dialog nor over its backdrop", async () => {
      const { driver } = m;
      const found = [];
      for (const { size, help } of SIZES) {
        await setWindowSize(driver, ...size);
        await setHelp(driver, help);
        for (const { fix, row, dialog } of DIALOGS) {
          const button = `[data-testid="check-row-${row}"] [data-testid="${fix}"]`;
          await driver.executeScript(`document.querySelector(arguments[0]).scrollIntoView({ block: "center" });`, button);
          await click(driver, fix, `[data-testid="check-row-${row}"]`);
          await waitFor(driver, `return !!document.querySelector('[data-testid="${dialog}"] [data-state="ready"]');`);
          const where = `${dialog} ${size.join("x")}${help ? " help" : ""}`;
          for (const run of await scrollbarOverDialog(driver, `dialog-cover-${scheme}-${where.replace(/\W+/g, "-")}`)) {
            found.push(`${where}: drawn over the ${run.over} from y ${run.from} to ${run.to} at x ${run.x} (${run.drawn} for ${run.under})`);
          }
          await click(driver, `${dialog}-cancel`);
          await waitForNoDialog(driver);
        }
      }
      await setHelp(driver, false);
      assert.deepEqual(found, []);
    });
  });
}
