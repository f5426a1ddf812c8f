import { act, render } from "@testing-library/react";
import { useEffect } from "react";
import { afterEach, expect, it, vi } from "vitest";
import type { AppConfig, AppInfo } from "../bridge/types";
import { i18n } from "../i18n";
import { SWITCHING_ATTRIBUTE } from "../i18n/language";
import { deferred, installShell } from "../test/shellStub";
import { AppRoot } from "./AppRoot";
import { appStore, useAppStore } from "./appStore";

// What the screens' own effects find of the page's language when they first see the application
// information: the step screen stands in for every one of them.
const seen = vi.hoisted(() => [] as string[]);
vi.mock("./StepRouter", () => ({
  StepRouter: function StepRouter() {
    const info = useAppStore((state) => state.info);
    useEffect(() => {
      const root = document.documentElement;
      if (info) seen.push(root.getAttribute(SWITCHING_ATTRIBUTE) ?? root.lang);
    }, [info]);
    return null;
  },
}));

afterEach(async () => {
  vi.restoreAllMocks();
  await i18n.changeLanguage("zh-CN");
  document.documentElement.lang = "zh-CN";
});

it("the start's language is on its way before any screen's effect sees the application information", async () => {
  appStore.setState({ info: null, config: null, loading: false, error: null });
  vi.spyOn(window.navigator, "language", "get").mockReturnValue("fr-FR");
  const info = deferred<AppInfo>();
  installShell({ get_app_info: () => info.promise, get_app_config: () => ({ telemetry: { enabled: false } }) as AppConfig });
  render(<AppRoot />);
  await act(async () =>
    info.resolve({ name: "Quorvalent Onboarding", version: "0.1.0", platform: "windows", arch: "x86_64", localeHint: "en", configSource: "bundled", logDir: "" }),
  );
  expect(seen).toEqual(["en"]);
});
