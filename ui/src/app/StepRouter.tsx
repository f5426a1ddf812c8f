import { Suspense, useLayoutEffect, useState, type ComponentType } from "react";
import type { WizardStep } from "../bridge/types";
import { Spinner } from "../components/Spinner";
import { WelcomeStep } from "../screens/welcome/WelcomeStep";
import { lazyComponent } from "../components/lazyComponent";
import { focusFromPage } from "../components/onePress";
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

/**
 * Puts the keyboard focus on the heading of a step's screen once the screen is in the page: the
 * control that changed the step (Next, Back, Start, Start over) has gone with the old screen.
 * From the heading the keyboard goes on into the new screen.
 */
function FocusOnHeading({ step }: { step: ScreenStep }) {
  // Looked up in the document, where the screen is by now: a ref on its box is set only after this runs.
  useLayoutEffect(() => {
    const heading = document.querySelector<HTMLElement>(`[data-step-screen="${step}"] :is(h1, h2)`);
    if (!heading) return;
    heading.tabIndex = -1;
    focusFromPage(heading, { preventScroll: true });
  }, [step]);
  return null;
}

/** One screen for the current step; a change of step closes the old screen and opens the new one fresh. */
export function StepRouter() {
  const step = screenStep(useWizardStore((state) => state.step));
  const Screen = screens[step];
  // The first screen opens with the page, which keeps its focus as it is.
  const [firstStep] = useState(step);
  const [moved, setMoved] = useState(false);
  if (!moved && step !== firstStep) setMoved(true);
  return (
    <div key={step} data-step-screen={step}>
      <Suspense fallback={<Spinner />}>
        <Screen />
        {moved && <FocusOnHeading step={step} />}
      </Suspense>
    </div>
  );
}
