import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { appStore } from "../../app/appStore";
import { wizardStore } from "../../app/wizardStore";
import type { AppConfig } from "../../bridge/types";
import { deferred, installShell } from "../../test/shellStub";
import { WelcomeStep, toggleTool } from "./WelcomeStep";

const withEndpoint = (endpoint: string) =>
  ({ telemetry: { enabled: false, endpoint, flushIntervalSeconds: 60 } }) as AppConfig;

beforeEach(() => {
  wizardStore.getState().reset();
  appStore.setState({ info: null, config: null, loading: false, error: null });
});

describe("toggleTool", () => {
  it("removes a ticked tool and appends a newly ticked one", () => {
    expect(toggleTool(toggleTool(["codex", "claude-code"], "codex"), "codex")).toEqual(["claude-code", "codex"]);
  });
});

describe("WelcomeStep", () => {
  it("disables start without a tool and calls no command without an endpoint", async () => {
    const shell = installShell();
    render(<WelcomeStep />);
    expect(screen.queryByTestId("telemetry-card")).toBeNull();
    const start = screen.getByTestId("welcome-start") as HTMLButtonElement;
    fireEvent.click(screen.getByTestId("tool-codex"));
    fireEvent.click(screen.getByTestId("tool-claude-code"));
    expect(start.disabled).toBe(true);
    fireEvent.click(screen.getByTestId("tool-codex"));
    expect(wizardStore.getState().selectedTools).toEqual(["codex"]);
    expect(start.disabled).toBe(false);
    await act(async () => fireEvent.click(start));
    expect(shell.calls).toEqual([]);
    expect(wizardStore.getState()).toMatchObject({ step: "env_check", furthestStep: "env_check" });
  });

  it("sends the opt-in and then one wizard_start, ignoring a second click", async () => {
    appStore.setState({ config: withEndpoint("https://t.example/collect") });
    const enabled = deferred<unknown>();
    const shell = installShell({
      set_telemetry_enabled: () => enabled.promise,
      track_event: () => null,
    });
    render(<WelcomeStep />);
    expect(screen.getByTestId("telemetry-card")).toBeTruthy();
    const start = screen.getByTestId("welcome-start");
    await act(async () => {
      fireEvent.click(start);
      fireEvent.click(start);
    });
    expect(wizardStore.getState().step).toBe("welcome");
    await act(async () => enabled.resolve({ enabled: false, configured: true, queued: 0, sessionId: "s" }));
    expect(shell.calls).toEqual([
      { cmd: "set_telemetry_enabled", args: { enabled: false } },
      {
        cmd: "track_event",
        args: {
          event: { name: "wizard_start", step: "welcome", status: null, durationMs: null, errorClass: null, ruleId: null },
        },
      },
    ]);
    expect(wizardStore.getState().step).toBe("env_check");
  });

  it("moves on without a word when both telemetry calls fail", async () => {
    appStore.setState({ config: withEndpoint("https://t.example/collect") });
    installShell({
      set_telemetry_enabled: () => {
        throw { code: "other", message: "down", params: {} };
      },
    });
    render(<WelcomeStep />);
    fireEvent.click(screen.getByTestId("telemetry-opt-in"));
    expect(wizardStore.getState().telemetryOptIn).toBe(true);
    await act(async () => fireEvent.click(screen.getByTestId("welcome-start")));
    expect(wizardStore.getState().step).toBe("env_check");
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
