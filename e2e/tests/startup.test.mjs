// Starting the program outside WebDriver.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { connect } from "node:net";
import { test } from "node:test";
import { mkdirSync, readFileSync, watch } from "node:fs";
import { join } from "node:path";
import { binaryPath, makeHome } from "../../harness/session.mjs";

test("without a display the program says so and fails", () => {
  const home = makeHome();
  try {
    const env = { ...process.env, ...home.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const run = spawnSync(binaryPath(), [], { env, encoding: "utf8", timeout: 20000 });
    assert.equal(run.status, 1);
    assert.match(run.stderr, /no display could be opened/);
  } finally {
    home.remove();
  }
});

// Waits until the program's web view has asked for its page: the program then logs its start.
// By then the web view has been made with everything it sets up first (an inspector server among
// it, were one asked for). Woken by changes in the log folder; the limit only ends a wait for a
// program that never asks: it ends with the test's own time-out (a busy machine can take many
// seconds to start the window).
function waitForPageRequest(app, home, signal) {
  const logs = join(home.env.XDG_CACHE_HOME, "com.quorvalent.onboarding", "logs");
  mkdirSync(logs, { recursive: true });
  const logged = () => {
    try {
      return / started$/m.test(readFileSync(join(logs, "Quorvalent Onboarding.log"), "utf8"));
    } catch {
      return false;
    }
  };
  return new Promise((done, fail) => {
    const watcher = watch(logs);
    const end = (error) => {
      watcher.close();
      app.off("exit", ended);
      signal.removeEventListener("abort", gaveUp);
      error ? fail(error) : done();
    };
    const ended = () => end(new Error("the program ended before its page was asked for"));
    const gaveUp = () => end(new Error("the program never asked for its page"));
    signal.addEventListener("abort", gaveUp);
    watcher.on("change", () => logged() && end());
    watcher.on("error", end);
    app.once("exit", ended);
    if (logged()) end();
  });
}

function listening(port) {
  return new Promise((done) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      done(true);
    });
    socket.once("error", () => done(false));
  });
}

test("outside automation an inspector variable in the environment opens no port", { timeout: 60000 }, async (t) => {
  const home = makeHome();
  const port = 40000 + Math.floor(Math.random() * 20000);
  const app = spawn(binaryPath(), [], {
    env: {
      ...process.env,
      ...home.env,
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${port}`,
      WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port + 1}`,
    },
    stdio: "ignore",
    // Its own process group, so the web processes it starts end with it and stop writing into the
    // home before the home is removed.
    detached: true,
  });
  try {
    await waitForPageRequest(app, home, t.signal);
    assert.equal(await listening(port), false);
    assert.equal(await listening(port + 1), false);
  } finally {
    const exited = new Promise((done) => (app.exitCode !== null ? done() : app.once("exit", done)));
    process.kill(-app.pid, "SIGTERM");
    await exited;
    home.remove();
  }
});
