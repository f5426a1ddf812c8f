// A made-up machine for the checks: fake command-line programs on a private PATH, a registry
// store, a settings override that keeps every web address on loopback, and a tiny web server.
//
// Nothing here touches the real machine: everything lives below the temporary home of makeHome().
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createServer as createHttpsServer } from "node:https";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { waitForInfo } from "./page.mjs";
import { makeHome, startWindow } from "../../harness/session.mjs";

const here = dirname(fileURLToPath(import.meta.url));

// The program's own identity, as the language hint reads it from the registry.
export const INSTALLER_LANGUAGE_KEY = "Software\\quorvalent\\Quorvalent Onboarding";
export const USER_ENVIRONMENT_KEY = "Environment";

// The variables the environment check looks at: none of them may leak into a test from the
// runner's own environment.
export const INSPECTED_VARIABLES = [
  "OPENAI_API_KEY", "OPENAI_BASE_URL", "OPENAI_API_BASE", "ANTHROPIC_API_KEY",
  "ANTHROPIC_BASE_URL", "ANTHROPIC_AUTH_TOKEN", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
  "NO_PROXY",
];

// The full path of a system program: the program's PATH holds only the fake tools.
export function which(program) {
  return execFileSync("sh", ["-c", `command -v ${program}`], { encoding: "utf8" }).trim();
}

// A `#!/bin/sh` script that prints `version` for --version. `sleepSeconds` delays the answer;
// `extra` is shell text run before the version case (e.g. npm's prefix query).
function toolScript({ version, sleepSeconds = 0, extra = "" }) {
  const sleep = sleepSeconds > 0 ? `${which("sleep")} ${sleepSeconds}\n` : "";
  return `#!/bin/sh\n${sleep}${extra}echo "${version}"\n`;
}

function writeExecutable(path, text) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
  chmodSync(path, 0o755);
}

// Writes the fake programs and answers the folders and the PATH the program is to get.
//
// `tools` maps a program name ("node", "npm", "codex", "claude", "wt") to
//   {version, sleepSeconds, where, script}: where "path" (default) puts it in the PATH folder,
//   "npm-global" only in the program folder of npm's global prefix (not on PATH), "nowhere" leaves
//   it out; `script({bin, npmGlobal, npmPrefix})`, when given, answers the whole script instead.
// The fake npm answers `npm prefix -g` with the prefix; `npmGlobal` is its program folder. Given
// `prefix`, npm answers that instead (e.g. a folder nobody may write, for a plan that needs
// administrator rights); the programs still go into `npmGlobal`.
export function installTools(home, tools) {
  const bin = join(home.root, "bin");
  // npm's global prefix; on this host npm puts the launchers into its "bin" folder.
  const npmPrefix = join(home.root, "npm-global");
  const npmGlobal = join(npmPrefix, "bin");
  mkdirSync(bin, { recursive: true });
  mkdirSync(npmGlobal, { recursive: true });
  for (const [name, spec] of Object.entries(tools)) {
    const where = spec.where ?? "path";
    if (where === "nowhere") continue;
    const folder = where === "npm-global" ? npmGlobal : bin;
    const extra =
      name === "npm" ? `if [ "$1" = "prefix" ]; then echo "${spec.prefix ?? npmPrefix}"; exit 0; fi\n` : "";
    const text = spec.script ? spec.script({ bin, npmGlobal, npmPrefix }) : toolScript({ ...spec, extra });
    writeExecutable(join(folder, name), text);
  }
  return { bin, npmGlobal, PATH: bin };
}

// A fake "xdg-open" in the private PATH folder that notes every call with all its arguments. It
// fails (exit 4) while told to: `fail(true)` until `fail(false)`. `calls()` lists the calls,
// oldest first, each as its list of arguments; `opened()` the first argument of each.
export function recordingOpener(home, tools) {
  const log = join(home.root, "opener.log");
  const failing = join(home.root, "opener-fails");
  writeExecutable(
    join(tools.bin, "xdg-open"),
    `#!/bin/sh
{ printf 'call %s\\n' "$#"; for a in "$@"; do printf 'arg %s\\n' "$a"; done; } >> "${log}"
[ -e "${failing}" ] && exit 4
exit 0
`,
  );
  const calls = () => {
    if (!existsSync(log)) return [];
    const out = [];
    for (const line of readFileSync(log, "utf8").split("\n").filter(Boolean)) {
      if (line.startsWith("call ")) out.push([]);
      else out.at(-1).push(line.slice(4));
    }
    return out;
  };
  return {
    calls,
    opened: () => calls().map((args) => args[0]),
    fail: (on) => (on ? writeFileSync(failing, "") : rmSync(failing, { force: true })),
  };
}

// The registry store file, written whole. `hkcu` and `hklm` map key paths to {name: value}, where
// a value is a text (REG_SZ) or a full {type, data}.
export function writeRegistry(home, { hkcu = {}, hklm = {} } = {}) {
  const hive = (keys) =>
    Object.fromEntries(
      Object.entries(keys).map(([key, values]) => [
        key,
        Object.fromEntries(
          Object.entries(values).map(([name, value]) => [
            name,
            typeof value === "string" ? { type: "REG_SZ", data: value } : value,
          ]),
        ),
      ]),
    );
  const doc = {};
  if (Object.keys(hkcu).length) doc.HKCU = hive(hkcu);
  if (Object.keys(hklm).length) doc.HKLM = hive(hklm);
  writeFileSync(home.env.QO_REGISTRY_FILE, JSON.stringify(doc, null, 2));
}

export function readRegistry(home) {
  return JSON.parse(readFileSync(home.env.QO_REGISTRY_FILE, "utf8"));
}

// Registry content of a healthy Windows 11 machine with CC Switch installed.
export const HEALTHY_MACHINE = {
  hkcu: {
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CC Switch": {
      DisplayName: "CC Switch",
      DisplayVersion: "3.6.1",
      InstallLocation: "C:\\Users\\dev\\AppData\\Local\\Programs\\CC Switch",
    },
  },
  hklm: {
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion": {
      CurrentMajorVersionNumber: { type: "REG_DWORD", data: 10 },
      CurrentMinorVersionNumber: { type: "REG_DWORD", data: 0 },
      CurrentBuildNumber: "22631",
    },
  },
};

// Merges registry contents key by key (later values win).
export function registryOf(...parts) {
  const merged = { hkcu: {}, hklm: {} };
  for (const part of parts) {
    for (const hive of ["hkcu", "hklm"]) {
      for (const [key, values] of Object.entries(part[hive] ?? {})) {
        merged[hive][key] = { ...(merged[hive][key] ?? {}), ...values };
      }
    }
  }
  return merged;
}

// Every web address of a settings document replaced by one loopback address (placeholders the
// build fills in with registry addresses too).
function onLoopback(value, url) {
  if (typeof value === "string") {
    return /^https?:\/\//.test(value) || /^@[A-Z_]+@$/.test(value) ? url : value;
  }
  if (Array.isArray(value)) return value.map((entry) => onLoopback(entry, url));
  if (value && typeof value === "object") {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, onLoopback(v, url)]));
  }
  return value;
}

// The user's settings override: the shipped settings with every address pointed at `url` (a
// loopback server or a closed loopback port) and short network probes. `change(doc)` may alter
// the document before it is written.
export function writeSettingsOverride(home, url, change = () => {}) {
  const shipped = JSON.parse(readFileSync(resolve(here, "../../resources/app-config.json"), "utf8"));
  const doc = {};
  for (const member of ["gateway", "ccSwitch", "codexApp", "mirrors", "docs"]) {
    doc[member] = onLoopback(shipped[member], url);
  }
  doc.mirrors.probeTimeoutMs = 1500;
  change(doc);
  const folder = join(home.env.XDG_CONFIG_HOME, "com.quorvalent.onboarding");
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "app-config.json"), JSON.stringify(doc, null, 2));
}

// Lets `server` listen on a free loopback port; answers its address with `scheme`.
export async function listenOnLoopback(server, scheme = "http") {
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return `${scheme}://127.0.0.1:${server.address().port}/`;
}

// A web server on loopback that answers every request with 200 and counts them.
export async function startLoopbackServer() {
  const seen = [];
  const server = createServer((request, response) => {
    seen.push(`${request.method} ${request.url}`);
    response.writeHead(200, { "content-type": "application/json" });
    response.end("{}");
  });
  return { url: await listenOnLoopback(server), seen, close: () => new Promise((done) => server.close(done)) };
}

// A web server on loopback that speaks HTTPS with a certificate made here for 127.0.0.1: the
// program trusts it through QO_EXTRA_CA_FILE = `caFile`. `on(path, handler)` routes the requests
// for a path to `handler(request, response)`; others get 200 and "{}". `seen` lists
// "METHOD path" of every request.
export async function startHttpsServer(home) {
  const key = join(home.root, "loopback-key.pem");
  const caFile = join(home.root, "loopback-cert.pem");
  execFileSync("openssl", [
    "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
    "-keyout", key, "-out", caFile,
  ], { stdio: "ignore" });
  const routes = new Map();
  const seen = [];
  const server = createHttpsServer({ key: readFileSync(key), cert: readFileSync(caFile) }, (request, response) => {
    const path = new URL(request.url, "https://127.0.0.1").pathname;
    seen.push(`${request.method} ${path}`);
    const route = routes.get(path);
    if (route) {
      Promise.resolve(route(request, response)).catch(() => response.destroy());
      return;
    }
    response.writeHead(200, { "content-type": "application/json" });
    response.end("{}");
  });
  return {
    url: await listenOnLoopback(server, "https"),
    caFile,
    seen,
    on: (path, handler) => routes.set(path, handler),
    close: () => {
      server.closeAllConnections();
      return new Promise((done) => server.close(done));
    },
  };
}

// The program's environment for a made-up machine: only the private PATH, none of the inspected
// variables, no Windows folders (so no Node.js install is found outside PATH), a fixed language.
export function machineEnv(tools, extra = {}) {
  const env = { PATH: tools.PATH, LANG: "zh_CN.UTF-8", ...extra };
  for (const name of [...INSPECTED_VARIABLES, "LC_ALL", "LOCALAPPDATA", "ProgramFiles",
    "ProgramFiles(x86)", "APPDATA", "NPM_CONFIG_PREFIX", "npm_config_prefix", "ComSpec"]) {
    if (!(name in env)) env[name] = undefined;
  }
  return env;
}

// Starts the window on a made-up machine: a session on `home` with `env`, answered once the page
// and the application information are there. Stopping it, like a failed start, also closes
// `server` and removes the home.
export async function startOnMachine({ home, env, server }) {
  const cleanUp = async () => {
    await server?.close?.();
    home.remove();
  };
  let session;
  try {
    session = await startWindow({ home, env });
    await waitForInfo(session.driver);
  } catch (error) {
    await session?.stop();
    await cleanUp();
    throw error;
  }
  return {
    ...session,
    async stop() {
      await session.stop();
      await cleanUp();
    },
  };
}

// The tools of a machine on which everything is in place.
export const STANDARD_TOOLS = {
  node: { version: "v22.11.0" },
  npm: { version: "10.9.0" },
  codex: { version: "codex-cli 0.46.0" },
  claude: { version: "2.0.14 (Claude Code)" },
};

// A loopback address on which nothing listens.
export async function closedPortUrl() {
  const server = createServer();
  const url = await listenOnLoopback(server);
  await new Promise((done) => server.close(done));
  return url;
}

// Starts the window on a made-up machine, set up in one way for every test:
// - `tools`: changes to STANDARD_TOOLS, program by program, as installTools takes them (a program
//   given as {where: "nowhere"} is left out);
// - `registry`: the registry store's contents (HEALTHY_MACHINE when absent);
// - `server`: where the settings point every web address: "http" (a loopback server answering
//   "{}"), "https" (a loopback HTTPS server the program trusts through QO_EXTRA_CA_FILE), or a
//   server the test started ({url, close?}); it is closed with the machine;
// - `settings(doc, server)`: changes to the settings override before it is written;
// - `opener`: a recording "xdg-open" (see recordingOpener);
// - `prepare({home, tools, server})`: more set-up before the start; what it answers is added to
//   the machine;
// - `env`: added to the program's environment, whose language is English unless `env` says
//   otherwise; or a function of {home, tools, server} that answers it.
// Answers the session with `home`, `tools`, `server` and `opener`; `stop()` ends everything.
export async function startMachine({
  tools = {},
  registry = HEALTHY_MACHINE,
  server = "http",
  settings = () => {},
  opener = false,
  prepare = () => ({}),
  env = {},
} = {}) {
  const home = makeHome();
  let web;
  try {
    const fakeTools = installTools(home, { ...STANDARD_TOOLS, ...tools });
    const recorder = opener ? recordingOpener(home, fakeTools) : null;
    writeRegistry(home, registry);
    if (server === "http") web = await startLoopbackServer();
    else if (server === "https") web = await startHttpsServer(home);
    else web = server;
    writeSettingsOverride(home, web.url, (doc) => settings(doc, web));
    const extra = (await prepare({ home, tools: fakeTools, server: web })) ?? {};
    const caFile = web.caFile ? { QO_EXTRA_CA_FILE: web.caFile } : {};
    const own = typeof env === "function" ? env({ home, tools: fakeTools, server: web }) : env;
    const session = await startOnMachine({
      home,
      env: machineEnv(fakeTools, { LANG: "en_US.UTF-8", ...caFile, ...own }),
      server: web,
    });
    return { ...session, home, tools: fakeTools, server: web, opener: recorder, ...extra };
  } catch (error) {
    // startOnMachine cleans up after itself; a failure before it leaves this to do.
    if (existsSync(home.root)) {
      await web?.close?.();
      home.remove();
    }
    throw error;
  }
}

// A machine that offers every dialog: Codex CLI installed but not on PATH (the PATH repair), a
// leftover API key (the clean-up) and a config.toml of the user's own (so that writing it keeps a
// backup to restore); every opened address is only noted.
export const startDialogMachine = () =>
  startMachine({
    tools: { codex: { version: "codex-cli 0.46.0", where: "npm-global" } },
    registry: registryOf(HEALTHY_MACHINE, {
      hkcu: { [USER_ENVIRONMENT_KEY]: { OPENAI_API_KEY: "sk-dialog-keys-123456" } },
    }),
    opener: true,
    prepare: ({ home }) => {
      mkdirSync(join(home.root, ".codex"), { recursive: true });
      writeFileSync(join(home.root, ".codex", "config.toml"), 'model = "my-own"\n');
    },
  });
