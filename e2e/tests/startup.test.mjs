// Starting the program outside WebDriver.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { connect } from "node:net";
import { test } from "node:test";
import { readFileSync } from "node:fs";
import { setTimeout as sleep } from "node:timers/promises";
import { processTree } from "../lib/proc.mjs";
import { binaryPath, makeHome } from "../lib/session.mjs";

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

const processName = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
};

// Waits until the program has started its web process: its web view has been made, with
// everything it sets up first (an inspector server among it, were one asked for).
async function waitForWebProcess(app) {
  const deadline = Date.now() + 60000;
  while (!processTree(app.pid).some((pid) => processName(pid).startsWith("WebKitWebProces"))) {
    assert.equal(app.exitCode, null, "the program ended early");
    assert.ok(Date.now() < deadline, "the program started no web process");
    await sleep(50);
  }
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

test("outside automation an inspector variable in the environment opens no port", async () => {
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
    await waitForWebProcess(app);
    assert.equal(await listening(port), false);
    assert.equal(await listening(port + 1), false);
  } finally {
    const exited = new Promise((done) => (app.exitCode !== null ? done() : app.once("exit", done)));
    process.kill(-app.pid, "SIGTERM");
    await exited;
    home.remove();
  }
});
