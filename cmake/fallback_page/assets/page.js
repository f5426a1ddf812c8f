// Stand-in page script: shows that scripts from the page's own origin run and that the shell's
// bridge is present.
const status = document.getElementById("status");
const shell = window.__QO_SHELL__;
status.dataset.bridge = shell ? "present" : "missing";
if (shell) {
  shell.invoke("get_app_info", {}).then(
    (info) => { status.dataset.appInfo = JSON.stringify(info); },
    (error) => { status.dataset.appInfoError = typeof error === "string" ? error : JSON.stringify(error); },
  );
}
