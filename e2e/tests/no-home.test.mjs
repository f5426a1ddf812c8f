// The window with a HOME it cannot use: no log file, and nothing of its own left in the
// temporary folder, whether it is closed normally or asked to end by a signal (log-out, a service
// manager, a terminal).
import assert from "node:assert/strict";
import { test } from "node:test";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { descendants, filesBelow, invoke, makeHome, startWindow, waitUntilEnded } from "../../harness/session.mjs";

// Runs `body(session, folders)`, then `afterStop(folders)` once the window has stopped, with
// `folders` = {place, temp, home}: the window is started in a folder of the test's own
// (`place`), with a temporary folder of its own (`temp`) and a relative HOME, which is no home:
// without XDG cache and config folders the program has no folder of the user's at all, and keeps
// the web view's data in a folder of its own in `temp`. Whatever a library makes below the
// relative HOME stays in `place` too. Every folder is removed at the end.
async function withHomelessWindow(prefix, body, afterStop = async () => {}) {
  const place = mkdtempSync(join(tmpdir(), prefix));
  const temp = join(place, "tmp");
  mkdirSync(temp, { mode: 0o700 });
  const home = makeHome();
  try {
    const session = await startWindow({
      home,
      cwd: place,
      env: { HOME: "home", XDG_CACHE_HOME: undefined, XDG_CONFIG_HOME: undefined, TMPDIR: temp },
    });
    const folders = { place, temp, home };
    try {
      await body(session, folders);
    } finally {
      await session.stop();
    }
    await afterStop(folders);
  } finally {
    home.remove();
    rmSync(place, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
}

test("without a usable home the window writes no log and leaves nothing in its temporary folder", async () => {
  await withHomelessWindow(
    "qo-e2e-no-home-",
    async (session, { place, temp, home }) => {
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
    },
    // Closed normally, it has removed its folder again.
    async ({ temp }) => assert.deepEqual(readdirSync(temp), []),
  );
});

// Asked to end by a signal, the window closes as a normal close does: its web view's helpers end
// and the folder it keeps for the run is removed.
for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) {
  test(`${signal} closes the window and leaves nothing in its temporary folder`, async () => {
    await withHomelessWindow("qo-e2e-signal-", async (session, { temp }) => {
      // The program and its web view's helpers, known while they run.
      const family = descendants(session.webdriverPid);
      assert.ok(family.includes(session.appPid()));
      assert.notDeepEqual(readdirSync(temp), [], "the run's folder while the window is open");

      process.kill(session.appPid(), signal);
      // The limit only ends a wait for a program that never ends on a busy machine.
      assert.ok(await waitUntilEnded(family, 60000), "the window and its helpers have ended");
      assert.deepEqual(readdirSync(temp), []);
    });
  });
}
