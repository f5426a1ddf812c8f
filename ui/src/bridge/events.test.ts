import { describe, expect, it, vi } from "vitest";
import { deferred, installShell } from "../test/shellStub";
import { api } from "./api";
import { SHELL_MISSING } from "./shell";
import { SubscriptionScope, appEvents, listenEvent, onInstallOutput, type Unsubscribe } from "./events";

describe("listenEvent", () => {
  it("subscribes with the shell message, hands payloads on and unsubscribes in order", async () => {
    const shell = installShell();
    const seen: unknown[] = [];
    const unsubscribe = await onInstallOutput((payload) => seen.push(payload));
    const listen = shell.calls.find((call) => call.cmd === "plugin:event|listen")!;
    expect(listen.args).toEqual({ event: appEvents.installOutput, target: { kind: "Any" }, handler: expect.any(Number) });

    shell.emit("install://output", { jobId: "j", stream: "stdout", line: "hi" });
    expect(seen).toEqual([{ jobId: "j", stream: "stdout", line: "hi" }]);

    unsubscribe();
    unsubscribe();
    expect(shell.callbacks.size).toBe(0);
    const unlistens = shell.calls.filter((call) => call.cmd === "plugin:event|unlisten");
    expect(unlistens).toHaveLength(1);
    expect(unlistens[0]!.args).toMatchObject({ event: "install://output", eventId: expect.any(Number) });
    shell.emit("install://output", { jobId: "j", stream: "stdout", line: "after" });
    expect(seen).toHaveLength(1);
  });

  it("drops its callback when the shell refuses the subscription", async () => {
    const shell = installShell({
      "plugin:event|listen": () => {
        throw "Command plugin:event|listen not allowed by ACL";
      },
    });
    await expect(listenEvent("checks://progress", () => undefined)).rejects.toBe("Command plugin:event|listen not allowed by ACL");
    expect(shell.callbacks.size).toBe(0);
  });
});

describe("SubscriptionScope", () => {
  it("ends a subscription that resolves after the screen closed", async () => {
    const pending = deferred<Unsubscribe>();
    const unsubscribe = vi.fn();
    const scope = new SubscriptionScope();
    const added = scope.add(pending.promise);
    scope.close();
    pending.resolve(unsubscribe);
    await expect(added).resolves.toBe(false);
    expect(unsubscribe).toHaveBeenCalledTimes(1);
  });

  it("ends held subscriptions on close and ignores a failed one", async () => {
    const unsubscribe = vi.fn();
    const scope = new SubscriptionScope();
    await expect(scope.add(Promise.resolve(unsubscribe))).resolves.toBe(true);
    await expect(scope.add(Promise.reject("refused"))).resolves.toBe(false);
    scope.close();
    expect(unsubscribe).toHaveBeenCalledTimes(1);
  });
});

describe("api", () => {
  it("sends each command's arguments by name, with the defaults", async () => {
    const shell = installShell({
      plan_install: () => ({}),
      codex_config_status: () => ({}),
      build_diagnostic_report: () => ({}),
    });
    await api.planInstall("codex");
    await api.codexConfigStatus();
    await api.buildDiagnosticReport(null, []);
    expect(shell.calls).toEqual([
      { cmd: "plan_install", args: { target: "codex", excludeRegistry: null } },
      { cmd: "codex_config_status", args: { template: null } },
      { cmd: "build_diagnostic_report", args: { snapshot: null, diagnoses: [], verify: [] } },
    ]);
  });

  it("rejects with a clear text outside the application window", async () => {
    await expect(api.getAppInfo()).rejects.toBe(SHELL_MISSING);
  });
});
