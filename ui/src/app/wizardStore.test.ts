import { beforeEach, describe, expect, it } from "vitest";
import type { VerifyResult, WizardStep } from "../bridge/types";
import { clampStep, isStepReachable, stepPlace } from "./steps";
import { wizardDefaults, wizardStore } from "./wizardStore";

const store = () => wizardStore.getState();

beforeEach(() => store().reset());

describe("step places", () => {
  it.each([
    ["welcome", 0],
    ["env_check", 1],
    ["verify", 4],
    ["diagnose", 4],
    ["done", 5],
    ["elsewhere", -1],
  ])("stepPlace(%s) is %d", (step, place) => expect(stepPlace(step)).toBe(place));

  it.each([
    [-3, "welcome"],
    [2, "install"],
    [9, "done"],
  ])("clampStep(%d) is %s", (index, step) => expect(clampStep(index)).toBe(step));

  it.each<[string, WizardStep, boolean]>([
    ["welcome", "welcome", true],
    ["env_check", "welcome", false],
    ["install", "configure", true],
    ["verify", "configure", false],
    ["diagnose", "verify", true],
    ["nowhere", "done", false],
  ])("isStepReachable(%s, furthest %s) is %s", (step, furthest, expected) =>
    expect(isStepReachable(step, furthest)).toBe(expected),
  );
});

describe("wizardStore navigation", () => {
  it("goTo raises the furthest step only forwards and maps diagnose to verify", () => {
    store().goTo("configure");
    store().goTo("env_check");
    expect([store().step, store().furthestStep]).toEqual(["env_check", "configure"]);
    store().goTo("diagnose");
    expect([store().step, store().furthestStep]).toEqual(["verify", "verify"]);
  });

  it("back keeps the furthest step; next and back stop at the ends", () => {
    store().back();
    expect(store().step).toBe("welcome");
    store().goTo("configure");
    store().back();
    store().back();
    expect([store().step, store().furthestStep]).toEqual(["env_check", "configure"]);
    store().next();
    expect([store().step, store().furthestStep]).toEqual(["install", "configure"]);
    store().goTo("done");
    store().next();
    expect(store().step).toBe("done");
  });

  it("no road leaves the step while navigation is locked", () => {
    store().goTo("install");
    store().setNavigationLocked(true);
    store().goTo("welcome");
    store().next();
    store().back();
    store().goTo("done");
    expect([store().step, store().furthestStep]).toEqual(["install", "install"]);
    store().setNavigationLocked(false);
    store().next();
    expect(store().step).toBe("configure");
  });
});

describe("wizardStore data", () => {
  it("openHelp raises the request id every time, closeHelp keeps section and id", () => {
    store().openHelp("faq");
    store().openHelp("faq");
    expect([store().helpOpen, store().helpSectionId, store().helpRequestId]).toEqual([true, "faq", 2]);
    store().openHelp();
    expect(store().helpSectionId).toBeNull();
    store().closeHelp();
    expect([store().helpOpen, store().helpRequestId]).toEqual([false, 3]);
  });

  it("setVerifyResult replaces one tool's entry in a new map", () => {
    const before = store().verifyResults;
    const result = { tool: "codex", ok: true } as VerifyResult;
    store().setVerifyResult("codex", result);
    expect(store().verifyResults).toEqual({ codex: result });
    expect(store().verifyResults).not.toBe(before);
  });

  it("reset restores every default after a full run", () => {
    store().goTo("done");
    store().setSelectedTools(["claude-code"]);
    store().setTelemetryOptIn(true);
    store().openHelp("x");
    store().setVerifyResult("codex", { tool: "codex" } as VerifyResult);
    store().setNavigationLocked(true);
    store().reset();
    const fields = Object.fromEntries(Object.entries(store()).filter(([, value]) => typeof value !== "function"));
    expect(fields).toEqual(wizardDefaults());
  });
});
