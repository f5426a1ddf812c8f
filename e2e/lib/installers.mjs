// The installers of the install screen served from a loopback HTTPS mirror with a certificate made
// for the test: the Node.js mirror, the CC Switch releases API and the desktop client's package,
// with fake msiexec.exe / powershell.exe scripts and a recording xdg-open.
import { createHash, randomBytes } from "node:crypto";
import { chmodSync, mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { HEALTHY_MACHINE, startMachine, which } from "./machine.mjs";

export const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

export const NODE_MSI = "node-v22.12.0-x64.msi";
export const CC_SETUP = "CC-Switch-v3.6.2-Windows-x64-Setup.exe";
export const APP_MSIX = "ChatGPT-x64.msix";

// The installers: large enough that a first part gives a progress event of its own.
export const nodeMsi = randomBytes(640 * 1024);
const ccSetup = randomBytes(96 * 1024);
const appMsix = randomBytes(640 * 1024);

// A gate a download waits at halfway until the test opens it.
export function gate() {
  let open;
  const opened = new Promise((done) => {
    open = done;
  });
  return { opened, open };
}

// Sends the first half of `bytes`, waits for `gated` (when given), then the rest; with `sized`
// the length is declared, otherwise the answer is chunked. With `trickle`, the first half comes in
// small pieces, one every 50 ms, as over a slow line (a download whose progress keeps changing),
// until `trickle` is opened.
async function sendInstaller(response, bytes, { sized, gated, trickle }) {
  response.writeHead(200, {
    "content-type": "application/octet-stream",
    ...(sized ? { "content-length": bytes.length } : {}),
  });
  const half = Math.floor(bytes.length / 2);
  let sent = 0;
  if (trickle) {
    let open = false;
    void trickle.opened.then(() => {
      open = true;
    });
    for (; !open && sent + 256 <= half; sent += 256) {
      response.write(bytes.subarray(sent, sent + 256));
      await new Promise((done) => setTimeout(done, 50));
    }
  }
  response.write(bytes.subarray(sent, half));
  if (gated) await gated.opened;
  response.end(bytes.subarray(half));
}

const json = (response, value, status = 200) => {
  response.writeHead(status, { "content-type": "application/json" });
  response.end(JSON.stringify(value));
};
const text = (response, value, status = 200) => {
  response.writeHead(status, { "content-type": "text/plain" });
  response.end(value);
};

// The Node.js mirror, the CC Switch releases API and the desktop client's package. The mirror's
// index fails `indexFailures` times; the CC Switch installer arrives corrupt while `ccCorrupt` is set.
function serveReleases(server, { indexFailures, ccCorrupt }) {
  const state = { indexFailures, nodeGate: null, nodeTrickle: null, appGate: null, ccCorrupt };
  server.on("/dist/index.json", (_, response) => {
    if (state.indexFailures > 0) {
      state.indexFailures -= 1;
      return text(response, "busy", 503);
    }
    json(response, [
      { version: "v23.3.0", lts: false },
      { version: "v22.12.0", lts: "Jod" },
      { version: "v20.18.1", lts: "Iron" },
    ]);
  });
  server.on("/dist/v22.12.0/SHASUMS256.txt", (_, response) =>
    text(response, `${"0".repeat(64)}  node-v22.12.0-x86.msi\n${sha256(nodeMsi)}  ${NODE_MSI}\n`),
  );
  server.on(`/dist/v22.12.0/${NODE_MSI}`, (_, response) =>
    sendInstaller(response, nodeMsi, { sized: true, gated: state.nodeGate, trickle: state.nodeTrickle }),
  );
  server.on("/cc/api/latest", (_, response) =>
    json(response, {
      tag_name: "v3.6.2",
      assets: [
        { name: CC_SETUP, browser_download_url: `${server.url}cc/${CC_SETUP}`, digest: null },
        { name: `${CC_SETUP}.sha256`, browser_download_url: `${server.url}cc/${CC_SETUP}.sha256`, digest: null },
      ],
    }),
  );
  server.on(`/cc/${CC_SETUP}.sha256`, (_, response) => text(response, `${sha256(ccSetup)}  ${CC_SETUP}\n`));
  server.on(`/cc/${CC_SETUP}`, (_, response) => {
    const bytes = state.ccCorrupt ? Buffer.concat([ccSetup.subarray(0, 1000), Buffer.alloc(1), ccSetup.subarray(1001)]) : ccSetup;
    return sendInstaller(response, bytes, { sized: true });
  });
  server.on(`/app/${APP_MSIX}`, (_, response) => sendInstaller(response, appMsix, { sized: false, gated: state.appGate }));
  return state;
}

// The Windows programs the installers need, as scripts: msiexec.exe (kept in "later/" until the
// test puts it on the private PATH) fails while the file `msiexec-mode` says "fail", otherwise
// installs a fake node and npm (exit codes are 8 bits wide here, so the reboot-pending 3010 cannot
// be given); powershell.exe installs the app package by leaving a marker that its package query
// then reports, or fails while the file `powershell-mode` says "fail".
function fakeWindowsPrograms(bin, npmPrefix) {
  const chmod = which("chmod");
  const scripts = {
    "msiexec.exe": `#!/bin/sh
printf '%s\\n' "$@" > "${bin}/msiexec.args"
echo "Installing Node.js v22.12.0"
mode=""
[ -f "${bin}/msiexec-mode" ] && read -r mode < "${bin}/msiexec-mode"
if [ "$mode" = fail ]; then echo "Error 1603: a fatal error occurred" >&2; exit 1; fi
printf '#!/bin/sh\\necho v22.12.0\\n' > "${bin}/node"
printf '#!/bin/sh\\nif [ "$1" = prefix ]; then echo "%s"; exit 0; fi\\necho 10.9.2\\n' "${npmPrefix}" > "${bin}/npm"
${chmod} 755 "${bin}/node" "${bin}/npm"
echo "Installation completed successfully"
`,
    "powershell.exe": `#!/bin/sh
case "$*" in
  *Add-AppxPackage*)
    printf '%s\\n' "$@" > "${bin}/powershell.args"
    mode=""
    [ -f "${bin}/powershell-mode" ] && read -r mode < "${bin}/powershell-mode"
    if [ "$mode" = fail ]; then echo "Deployment failed with HRESULT: 0x80073CF3" >&2; exit 1; fi
    : > "${bin}/app-installed"
    echo "Deployment operation progress: 100%"
    exit 0 ;;
esac
if [ -f "${bin}/app-installed" ]; then
  printf '%s\\n' 'C:\\Program Files\\WindowsApps\\OpenAI.Codex_1.2.0.0_x64' '1.2.0.0'
fi
`,
  };
  mkdirSync(join(bin, "later"));
  for (const [name, body] of Object.entries(scripts)) {
    const file = join(bin, name === "msiexec.exe" ? "later" : "", name);
    writeFileSync(file, body);
    chmodSync(file, 0o755);
  }
}

// No Node.js, npm or CC Switch; the command-line tools are there, "xdg-open" notes what it was
// asked to open and a save dialog is answered with a cancel. `serve` sets how the loopback mirror
// answers at first (see serveReleases).
export async function startInstallerMachine(serve = { indexFailures: 1, ccCorrupt: true }) {
  const m = await startMachine({
    tools: { node: { where: "nowhere" }, npm: { where: "nowhere" } },
    registry: { hklm: HEALTHY_MACHINE.hklm },
    server: "https",
    opener: true,
    // A save dialog is answered with a cancel.
    env: ({ home }) => ({ QO_TEST_SAVE_DIALOG: `${home.root}/no-save-path` }),
    settings: (doc, server) => {
      doc.mirrors.nodeDist = [{ id: "official", url: `${server.url}dist/`, downloadPage: `${server.url}node-download` }];
      doc.ccSwitch.releasesApi = `${server.url}cc/api/latest`;
      doc.ccSwitch.intranetMirror = "";
      doc.codexApp.windowsMsixX64 = `${server.url}app/${APP_MSIX}`;
    },
    prepare: ({ tools, server }) => {
      fakeWindowsPrograms(tools.bin, dirname(tools.npmGlobal));
      return { state: serveReleases(server, serve) };
    },
  });
  return { ...m, bin: m.tools.bin };
}
