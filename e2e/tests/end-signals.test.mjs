// A window asked to end by a signal (log-out, a service manager, a terminal) closes as a normal
// close does: its web view's helpers end and the folder it keeps for the run is removed.
import assert from "node:assert/strict";
import { test } from "node:test";
import { mkdirSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { descendants, makeHome, startWindow, waitUntilEnded } from "../../harness/session.mjs";

for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) {
  test(`${signal} closes the window and leaves nothing in its temporary folder`, async () => {
    // Without a usable home the window keeps the web view's data in a folder of its own in the
    // temporary folder, here one of the test's own.
    const place = mkdtempSync(join(tmpdir(), "qo-e2e-signal-"));
    const temp = join(place, "tmp");
    mkdirSync(temp, { mode: 0o700 });
    const home = makeHome();
    try {
      const session = await startWindow({
        home,
        cwd: place,
        env: { HOME: "home", XDG_CACHE_HOME: undefined, XDG_CONFIG_HOME: undefined, TMPDIR: temp },
      });
      try {
        // The program and its web view's helpers, known while they run.
        const family = descendants(session.webdriverPid);
        assert.ok(family.includes(session.appPid()));
        assert.notDeepEqual(readdirSync(temp), [], "the run's folder while the window is open");

        process.kill(session.appPid(), signal);
        // The limit only ends a wait for a program that never ends on a busy machine.
        assert.ok(await waitUntilEnded(family, 60000), "the window and its helpers have ended");
        assert.deepEqual(readdirSync(temp), []);
      } finally {
        await session.stop();
      }
    } finally {
      home.remove();
      rmSync(place, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    }
  });
}
