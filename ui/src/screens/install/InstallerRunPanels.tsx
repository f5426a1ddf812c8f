import { Play, ShieldAlert, Square } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { InstallPlan, Platform } from "../../bridge/types";
import { Button } from "../../components/Button";
import { Callout } from "../../components/Callout";
import { Checkbox } from "../../components/Checkbox";
import { Icon } from "../../components/Icon";
import { HelpLink } from "../../components/HelpLink";
import { InstallPlanView } from "./InstallPlanView";

export interface RunInstallerPanelProps {
  plan: InstallPlan;
  toolName: string;
  platform: Platform | null;
  /** Runs the plan; `acceptUnverified` carries the user's consent for a file without a digest. */
  onRun: (acceptUnverified: boolean) => void;
  /** The downloaded file could not be checked against a digest. */
  unverified?: boolean;
  starting?: boolean;
  disabled?: boolean;
}

/**
 * The command that runs a downloaded installer and its button. A file that could not be verified
 * runs only after the user ticks that they want to run it anyway.
 */
export function RunInstallerPanel({ plan, toolName, platform, onRun, unverified = false, starting = false, disabled = false }: RunInstallerPanelProps) {
  const { t } = useTranslation("install");
  const [consent, setConsent] = useState(false);
  return (
    <div className="run-installer" data-testid="run-installer">
      <InstallPlanView plan={plan} toolName={toolName} platform={platform} />
      {unverified && (
        <Checkbox checked={consent} disabled={starting} onChange={setConsent} label={t("oneClick.unverifiedConsent")} testId="run-installer-consent" />
      )}
      <div className="install-row">
        <Button
          leftIcon={<Icon of={plan.requiresAdmin ? ShieldAlert : Play} />}
          loading={starting}
          disabled={disabled || (unverified && !consent)}
          opensOutside
          onClick={() => {
            if (!starting) onRun(unverified && consent);
          }}
          data-testid="run-installer-button"
        >
          {t(plan.requiresAdmin ? "actions.installNowAdmin" : "actions.installNow")}
        </Button>
        <HelpLink sectionId="one-click" label={t("oneClick.whatHappens")} />
      </div>
    </div>
  );
}

/** The plan of the installer that runs, and the wait for the system's prompt when it asks for one (its output follows). */
export function RunningInstallerPlan({ plan, toolName, platform }: { plan: InstallPlan; toolName: string; platform: Platform | null }) {
  const { t } = useTranslation("install");
  return (
    <>
      <InstallPlanView plan={plan} toolName={toolName} platform={platform} />
      {plan.requiresAdmin && <Callout variant="info">{t("oneClick.waitingForPrompt")}</Callout>}
    </>
  );
}

/** The running installer's Cancel. */
export function CancelRunRow({ cancelling, onCancel }: { cancelling: boolean; onCancel: () => void }) {
  const { t } = useTranslation("install");
  return (
    <div className="install-row">
      <Button variant="secondary" size="sm" leftIcon={<Icon of={Square} />} loading={cancelling} onClick={onCancel} data-testid="install-cancel">
        {t("actions.cancel")}
      </Button>
    </div>
  );
}
