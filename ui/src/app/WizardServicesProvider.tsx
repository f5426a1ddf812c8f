import { useMemo, type ReactNode } from "react";
import { WizardServicesContext, type WizardServices } from "../components/wizardServices";
import { useAppStore } from "./appStore";
import { wizardStore } from "./wizardStore";

/** The wizard's actions for the shared elements below, backed by the application's stores. */
export function WizardServicesProvider({ children }: { children: ReactNode }) {
  const tools = useAppStore((state) => state.config?.tools);
  const actions = useMemo<WizardServices>(
    () => ({
      goTo: (step) => wizardStore.getState().goTo(step),
      openHelp: (sectionId) => wizardStore.getState().openHelp(sectionId),
      toolCommand: (displayName) => tools?.find((spec) => spec.displayName === displayName)?.binary,
    }),
    [tools],
  );
  return <WizardServicesContext.Provider value={actions}>{children}</WizardServicesContext.Provider>;
}
