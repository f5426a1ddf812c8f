import { Suspense, type ComponentType } from "react";
import type { WizardStep } from "../bridge/types";
import { Spinner } from "../components/Spinner";
import { WelcomeStep } from "../screens/welcome/WelcomeStep";
import { lazyComponent } from "../components/lazyComponent";
import { useWizardStore } from "./wizardStore";

type ScreenStep = Exclude<WizardStep, "diagnose">;

// The first step comes with the page; every other screen is a chunk of its own, fetched while the
// page is idle after its first paint (or when its step is shown, if that comes first).
const laterScreens = {
  env_check: lazyComponent(() => import("../screens/env-check/EnvCheckStep"), "EnvCheckStep", ["checks", "diagnose"]),
  install: lazyComponent(() => import("../screens/install/InstallStep"), "InstallStep", ["install", "diagnose"]),
  configure: lazyComponent(() => import("../screens/configure/ConfigureStep"), "ConfigureStep", ["guide", "verify", "checks"]),
  verify: lazyComponent(() => import("../screens/verify/VerifyStep"), "VerifyStep", ["verify", "diagnose", "guide"]),
  done: lazyComponent(() => import("../screens/done/DoneStep"), "DoneStep", ["help"]),
};
const screens: Record<ScreenStep, ComponentType> = { welcome: WelcomeStep, ...laterScreens };

/** The later steps' screens with their translations, in the order of the wizard. */
export const laterScreenLoads = Object.values(laterScreens).map((screen) => screen.preload);

function screenStep(step: WizardStep): ScreenStep {
  if (step === "diagnose") return "verify";
  return step in screens ? step : "welcome";
}

/** One screen for the current step; a change of step closes the old screen and opens the new one fresh. */
export function StepRouter() {
  const step = screenStep(useWizardStore((state) => state.step));
  const Screen = screens[step];
  return (
    <div key={step}>
      <Suspense fallback={<Spinner />}>
        <Screen />
      </Suspense>
    </div>
  );
}
