import { act, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AppConfig, AppInfo } from "../bridge/types";
import { i18n } from "../i18n";
import { LANGUAGE_STORAGE_KEY } from "../i18n/language";
import { deferred, installShell } from "../test/shellStub";
import { AppRoot } from "./AppRoot";
import { appStore } from "./appStore";
import { wizardProgressSteps } from "./steps";
import { wizardStore } from "./wizardStore";

const INFO: AppInfo = {
  name: "Quorvalent Onboarding",
  version: "0.1.0",
  platform: "windows",
  arch: "x86_64",
  localeHint: "en",
  configSource: "bundled",
  logDir: "C:\\Users\\u\\AppData\\Local\\com.quorvalent.onboarding\\logs",
};
const CONFIG = { telemetry: { enabled: false, endpoint: "", flushIntervalSeconds: 60 } } as AppConfig;

beforeEach(() => {
  appStore.setState({ info: null, config: null, loading: false, error: null });
  wizardStore.getState().reset();
  vi.spyOn(window.navigator, "language", "get").mockReturnValue("fr-FR");
});

afterEach(async () => {
  vi.restoreAllMocks();
  await i18n.changeLanguage("zh-CN");
  document.documentElement.lang = "zh-CN";
});

describe("AppRoot", () => {
  it("starts in Chinese, then takes the hinted language once both calls answered", async () => {
    const info = deferred<AppInfo>();
    const shell = installShell({ get_app_info: () => info.promise, get_app_config: () => CONFIG });
    render(<AppRoot />);

    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Quorvalent 接入引导工具");
    expect(screen.getByTestId("lang-button").textContent).toBe("中文");
    expect(screen.getByTestId("footer-log-dir").textContent).toBe("");
    expect(shell.calls.map((call) => call.cmd).sort()).toEqual(["get_app_config", "get_app_info"]);

    await act(async () => info.resolve(INFO));
    await waitFor(() => expect(document.documentElement.lang).toBe("en"));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Quorvalent Onboarding");
    expect(screen.getByTestId("app-version").textContent).toBe("Version 0.1.0");
    expect(screen.getByTestId("footer-log-dir").textContent).toBe(`Log directory: ${INFO.logDir}`);
    expect(screen.getByTestId("footer-log-dir").getAttribute("title")).toBe(INFO.logDir);
    expect(window.localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe("en");
  });

  it("shows six steps of which only the first is reachable, and the language button switches", async () => {
    installShell({ get_app_info: () => ({ ...INFO, localeHint: "" }), get_app_config: () => CONFIG });
    render(<AppRoot />);
    await waitFor(() => expect(screen.getByTestId("app-version")).toBeTruthy());

    const nav = screen.getByRole("navigation", { name: "wizard steps" });
    const entries = within(nav).getAllByRole("button");
    expect(entries.map((entry) => entry.getAttribute("data-testid"))).toEqual(wizardProgressSteps.map((step) => `step-${step}`));
    expect(entries.map((entry) => (entry as HTMLButtonElement).disabled)).toEqual([false, true, true, true, true, true]);
    expect(entries[0]!.getAttribute("aria-current")).toBe("step");

    await act(async () => screen.getByTestId("lang-button").click());
    await waitFor(() => expect(screen.getByTestId("lang-button").textContent).toBe("EN"));
    expect(document.documentElement.lang).toBe("en");
    expect(window.localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe("en");
  });

  it("shows only the start-up error when get_app_config fails, and stays in Chinese", async () => {
    window.localStorage.setItem(LANGUAGE_STORAGE_KEY, "en");
    installShell({
      get_app_info: () => INFO,
      get_app_config: () => {
        throw { code: "config", message: "configuration error: broken", params: {} };
      },
    });
    render(<AppRoot />);
    const failure = await screen.findByTestId("startup-error");
    expect(failure.textContent).toContain("出错了");
    expect(failure.textContent).toContain("操作失败：configuration error: broken");
    expect(screen.queryByTestId("step-nav")).toBeNull();
    expect(screen.queryByTestId("welcome-step")).toBeNull();
    expect(i18n.language).toBe("zh-CN");
  });

  it("the locked step list disables every entry but the current one", async () => {
    installShell({ get_app_info: () => INFO, get_app_config: () => CONFIG });
    render(<AppRoot />);
    act(() => {
      wizardStore.getState().goTo("configure");
      wizardStore.getState().back();
      wizardStore.getState().setNavigationLocked(true);
    });
    const nav = screen.getByTestId("step-nav");
    const disabled = within(nav)
      .getAllByRole("button")
      .map((entry) => (entry as HTMLButtonElement).disabled);
    expect(disabled).toEqual([true, true, false, true, true, true]);
    act(() => wizardStore.getState().setNavigationLocked(false));
    expect(
      within(nav)
        .getAllByRole("button")
        .map((entry) => (entry as HTMLButtonElement).disabled),
    ).toEqual([false, false, false, false, true, true]);
  });

  it("start opens the environment check; back returns; the focus goes to each new step's heading", async () => {
    // The screen's chunk is loaded first: the wait after the click is for the screen, not for
    // the chunk's first compilation.
    await import("../screens/env-check/EnvCheckStep");
    installShell({ get_app_info: () => INFO, get_app_config: () => CONFIG, run_env_checks: () => deferred().promise });
    render(<AppRoot />);
    await waitFor(() => expect(screen.getByTestId("app-version")).toBeTruthy());
    const heading = (testId: string) => within(screen.getByTestId(testId)).getByRole("heading", { level: 2 });
    // The page's first step leaves the focus where it is.
    expect(document.activeElement).toBe(document.body);
    screen.getByTestId("welcome-start").focus();
    await act(async () => screen.getByTestId("welcome-start").click());
    expect(await screen.findByTestId("env-check-step")).toBeTruthy();
    expect(screen.getByTestId("step-env_check").getAttribute("aria-current")).toBe("step");
    expect(document.activeElement).toBe(heading("env-check-step"));
    expect(heading("env-check-step").tabIndex).toBe(-1);
    act(() => screen.getByTestId("wizard-back").click());
    expect(screen.getByTestId("welcome-step")).toBeTruthy();
    expect(document.activeElement).toBe(heading("welcome-step"));
    expect((screen.getByTestId("step-env_check") as HTMLButtonElement).disabled).toBe(false);
  });

  it("a new step opens at its top; what does not change the step keeps the scroll", async () => {
    installShell({ get_app_info: () => INFO, get_app_config: () => CONFIG, run_env_checks: () => deferred().promise });
    render(<AppRoot />);
    const main = screen.getByTestId("main-area");
    main.scrollTop = 120;
    act(() => wizardStore.getState().openHelp());
    expect(main.scrollTop).toBe(120);
    act(() => wizardStore.getState().goTo("env_check"));
    expect(main.scrollTop).toBe(0);
  });
});
