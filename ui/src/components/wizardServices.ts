import { createContext, useContext } from "react";
import type { WizardStep } from "../bridge/types";

/**
 * What a shared element may ask of the wizard around it: go to a step, open the help panel on a
 * section, and the program a tool's install puts on PATH. The application provides them; an element
 * drawn outside it (a test of the element alone) gets inert ones.
 */
export interface WizardServices {
  goTo: (step: WizardStep) => void;
  openHelp: (sectionId: string) => void;
  /** The program named in the settings for the tool of that display name, if any. */
  toolCommand: (displayName: string) => string | undefined;
}

const inert: WizardServices = {
  goTo: () => undefined,
  openHelp: () => undefined,
  toolCommand: () => undefined,
};

export const WizardServicesContext = createContext<WizardServices>(inert);

export function useWizardServices(): WizardServices {
  return useContext(WizardServicesContext);
}
