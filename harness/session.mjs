// Starts the real window under WebKitWebDriver and hands back a selenium driver.
//
// Every session gets its own WebKitWebDriver process, so each can give the program its own
// environment: a temporary HOME with XDG folders and registry store (nothing on the machine is
// touched), plus whatever a test adds. The program is started by WebKitWebDriver itself with the
// automation switch.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";
import { Builder } from "selenium-webdriver";

// The locators and keys the window tests use, from the one WebDriver client the harness installs.
export { By, Key } from "selenium-webdriver";

export const BROWSER_NAME = "quorvalent-onboarding";

export function binaryPath() {
  const dir = process.env.QO_BIN_DIR;
  if (!dir) throw new Error("QO_BIN_DIR must name the folder that holds quorvalent-onboarding");
  return resolve(dir, "quorvalent-onboarding");
}

// WebKitWebDriver as found on the runner's PATH: a session may give the program a PATH of its own.
let driverBinary;
function webDriverPath() {
  driverBinary ??= execFileSync("sh", ["-c", "command -v WebKitWebDriver"], { encoding: "utf8" })
    .trim();
  return driverBinary;
}

// A temporary home with its XDG folders and the registry store; `remove()` deletes it.
export function makeHome(prefix = "qo-e2e-") {
  const root = mkdtempSync(join(tmpdir(), prefix));
  const env = {
    HOME: root,
    XDG_CONFIG_HOME: join(root, ".config"),
    XDG_CACHE_HOME: join(root, ".cache"),
    XDG_DATA_HOME: join(root, ".local", "share"),
    XDG_STATE_HOME: join(root, ".local", "state"),
    QO_REGISTRY_FILE: join(root, "registry.json"),
  };
  for (const key of ["XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"]) {
    mkdirSync(env[key], { recursive: true });
  }
  // Web-view helper processes may still write their cache for a moment after the app ends.
  const remove = () => rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  return { root, env, remove };
}

function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

async function waitForDriver(port, child, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver ended with ${child.exitCode}`);
    try {
      const answer = await fetch(`http://127.0.0.1:${port}/status`);
      if (answer.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(50);
  }
  throw new Error("WebKitWebDriver did not start");
}

// The direct children of a process.
export function childPids(pid) {
  const out = [];
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return out;
  }
  for (const tid of tasks) {
    try {
      const text = readFileSync(`/proc/${pid}/task/${tid}/children`, "utf8").trim();
      if (text) out.push(...text.split(/\s+/).map(Number));
    } catch {
      // the task ended meanwhile
    }
  }
  return out;
}

// Every process below `pid`.
export function descendants(pid) {
  return childPids(pid).flatMap((child) => [child, ...descendants(child)]);
}

// Whether a process still runs code. A zombie whose other threads still run (the web view's
// helpers can end their main thread first, and nobody may reap them here) counts as running: it
// may still write into the home folder.
function stillRunning(pid) {
  let status;
  try {
    status = readFileSync(`/proc/${pid}/status`, "utf8");
  } catch {
    return false;
  }
  const state = /^State:\s+(\S)/m.exec(status)?.[1];
  const threads = Number(/^Threads:\s+(\d+)/m.exec(status)?.[1] ?? 0);
  return !(state === "Z" && threads <= 1);
}

// Waits (at most `timeoutMs`) until none of the processes runs any more; answers whether none
// does.
export async function waitUntilEnded(pids, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (pids.some(stillRunning) && Date.now() < deadline) await sleep(50);
  return !pids.some(stillRunning);
}

const TIMED_START = join(dirname(fileURLToPath(import.meta.url)), "timed-start.sh");

// Starts a session. `home` is a value of makeHome() (a fresh one when absent; removed at stop only
// when it was made here); `env` is added to the program's environment (a variable set to undefined
// is left out). `binary` and `browserName` name another program that takes the automation switch.
// With `timedStart` the program is started through a launcher that notes the instant it starts
// the program: `startedAtMs()` answers it, in ms since the epoch. `cwd` is the folder the driver
// and the program start in (the runner's own when absent).
export async function startSession({
  home,
  env = {},
  binary = binaryPath(),
  browserName = BROWSER_NAME,
  timedStart = false,
  cwd,
} = {}) {
  const ownHome = !home;
  home = home ?? makeHome();
  const port = await freePort();
  const startFile = join(home.root, `started-${port}`);
  const launch = timedStart
    ? { binary: TIMED_START, env: { QO_START_FILE: startFile, QO_START_TARGET: binary } }
    : { binary, env: {} };
  const driverEnv = {
    ...process.env,
    ...home.env,
    DBUS_SESSION_BUS_ADDRESS: "disabled:",
    NO_AT_BRIDGE: "1",
    WEBKIT_DISABLE_COMPOSITING_MODE: "1",
    ...env,
    ...launch.env,
  };
  const webdriver = spawn(webDriverPath(), [`--port=${port}`, "--host=127.0.0.1"], {
    cwd,
    env: driverEnv,
    stdio: ["ignore", "ignore", "inherit"],
  });
  const stopDriver = async () => {
    if (webdriver.exitCode === null && webdriver.signalCode === null) {
      webdriver.kill("SIGTERM");
      await new Promise((done) => webdriver.once("exit", done));
    }
  };
  let driver;
  try {
    await waitForDriver(port, webdriver);
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName,
        "webkitgtk:browserOptions": { binary: launch.binary, args: ["--automation"] },
      })
      .build();
  } catch (error) {
    await stopDriver();
    if (ownHome) home.remove();
    throw error;
  }
  return {
    driver,
    home,
    webdriverPid: webdriver.pid,
    // The program's process id (the one child of WebKitWebDriver).
    appPid: () => childPids(webdriver.pid)[0],
    startedAtMs: () => Number(readFileSync(startFile, "utf8")) * 1000,
    async stop() {
      // The program and its web-view helpers, known now: once the program has ended they belong
      // to no one we could ask.
      const family = descendants(webdriver.pid);
      try {
        await driver.quit();
      } catch {
        // the window may already be gone
      }
      await stopDriver();
      await waitUntilEnded(family);
      if (ownHome) home.remove();
    },
  };
}

// Waits until the page's document has loaded, the shell's bridge is present and the application
// has drawn its own screen in place of the entry page's static first screen. The limit only ends a
// wait for a page that never comes: a busy machine can take many seconds to start the window and
// its web processes.
export async function waitForPage(driver, timeoutMs = 60000) {
  await driver.wait(
    () =>
      driver.executeScript(
        `return document.readyState === 'complete' && !!window.__QO_SHELL__ &&
           document.getElementById('root')?.hasAttribute('data-first-screen') === false;`,
      ),
    timeoutMs,
    "the page did not load",
  );
}

// A session (see startSession) whose page has loaded; a page that never comes stops it again.
export async function startWindow(options) {
  const session = await startSession(options);
  try {
    await waitForPage(session.driver);
  } catch (error) {
    await session.stop();
    throw error;
  }
  return session;
}

// Invokes a command or shell operation in the page; answers {ok, value} or {ok: false, error}.
export function invoke(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__QO_SHELL__.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error }));`,
    cmd,
    args,
  );
}

// Every file below `folder` (none when it is missing).
export function filesBelow(folder) {
  if (!existsSync(folder)) return [];
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? filesBelow(path) : [path];
  });
}

// The files of the program's log folder, as the program names it.
export async function logFiles(driver) {
  return filesBelow((await invoke(driver, "get_app_info")).value.logDir);
}
