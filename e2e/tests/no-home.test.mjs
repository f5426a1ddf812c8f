// The window with a HOME it cannot use: no log file, and nothing of its own left in the
// temporary folder.
import assert from "node:assert/strict";
import { test } from "node:test";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { filesBelow, invoke, makeHome, startWindow } from "../../harness/session.mjs";

test("without a usable home the window writes no log and leaves nothing in its temporary folder", async () => {
  // The driver and the program start in a folder of the test's own, so whatever a library makes
  // below the relative HOME stays in there too.
  const place = mkdtempSync(join(tmpdir(), "qo-e2e-no-home-"));
  const temp = join(place, "tmp");
  mkdirSync(temp, { mode: 0o700 });
  const home = makeHome();
  try {
    const session = await startWindow({
      home,
      cwd: place,
      // A relative HOME is no home; without XDG cache and config folders the program has no
      // folder of the user's at all.
      env: { HOME: "home", XDG_CACHE_HOME: undefined, XDG_CONFIG_HOME: undefined, TMPDIR: temp },
    });
    try {
      const info = await invoke(session.driver, "get_app_info");
      assert.equal(info.ok, true);
      assert.equal(info.value.logDir, "");
      // While it runs, what it keeps in the temporary folder is in folders of unforeseeable names
      // that only this user can open.
      const entries = readdirSync(temp);
      assert.ok(!entries.includes("com.quorvalent.onboarding"), entries.join(", "));
      for (const name of entries) {
        const info = statSync(join(temp, name));
        assert.ok(info.isDirectory(), name);
        assert.equal(info.mode & 0o777, 0o700, name);
      }
      const logs = [...filesBelow(place), ...filesBelow(home.root)].filter((f) => f.endsWith(".log"));
      assert.deepEqual(logs, []);
    } finally {
      await session.stop();
    }
    // Closed normally, it has removed its folder again.
    assert.deepEqual(readdirSync(temp), []);
  } finally {
    home.remove();
    rmSync(place, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
});
