import type { ReactElement } from "react";
import type { WizardStep } from "../bridge/types";
import { EnvCheckStep } from "../screens/env-check/EnvCheckStep";
import { WelcomeStep } from "../screens/welcome/WelcomeStep";
import { ScreenPlaceholder } from "./ScreenPlaceholder";
import { useWizardStore } from "./wizardStore";

function screenFor(step: WizardStep): ReactElement {
  switch (step) {
    case "env_check":
      return <EnvCheckStep />;
    case "install":
    case "configure":
    case "done":
      return <ScreenPlaceholder step={step} />;
    case "verify":
    case "diagnose":
      return <ScreenPlaceholder step="verify" />;
    default:
      return <WelcomeStep />;
  }
}

/** One screen for the current step; a change of step closes the old screen and opens the new one fresh. */
export function StepRouter() {
  const step = useWizardStore((state) => state.step);
  return <div key={step === "diagnose" ? "verify" : step}>{screenFor(step)}</div>;
}
