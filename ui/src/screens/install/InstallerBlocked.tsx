import { ShieldAlert } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useStoredVerifyResults, useWizardStore, wizardStore } from "../../app/wizardStore";
import { api } from "../../bridge/api";
import type { DiagnoseRequest } from "../../bridge/types";
import { useAsyncCommand } from "../../bridge/useAsyncCommand";
import { Button } from "../../components/Button";
import { DiagnosisPanel } from "../../components/diagnosis/DiagnosisPanel";
import { ErrorAlert } from "../../components/ErrorAlert";
import { Icon } from "../../components/Icon";

function blockedRequest(): DiagnoseRequest {
  return {
    symptoms: [{ kind: "app_blocked_by_os", app: "CC Switch" }],
    snapshot: wizardStore.getState().snapshot,
  };
}

/** The diagnosis of an installer that the system blocked: one call, the newest answer shown. */
export function useInstallerBlockedDiagnosis() {
  const runner = useAsyncCommand(api.runDiagnose);
  return { ...runner, request: () => void runner.run(blockedRequest()) };
}

export type InstallerBlockedDiagnosis = ReturnType<typeof useInstallerBlockedDiagnosis>;

export function InstallerBlockedButton({ diagnosis, disabled }: { diagnosis: InstallerBlockedDiagnosis; disabled: boolean }) {
  const { t } = useTranslation("install");
  return (
    <Button
      variant="secondary"
      size="sm"
      leftIcon={<Icon of={ShieldAlert} />}
      loading={diagnosis.loading}
      disabled={disabled}
      onClick={diagnosis.request}
      data-testid="installer-blocked"
    >
      {t("actions.installerBlocked")}
    </Button>
  );
}

/** What the button found, each on its own row: the failure with a retry, and the last answer. */
export function InstallerBlockedOutcome({ diagnosis }: { diagnosis: InstallerBlockedDiagnosis }) {
  const { t } = useTranslation("install");
  const snapshot = useWizardStore((state) => state.snapshot);
  const verifyResults = useStoredVerifyResults();
  return (
    <>
      {diagnosis.error && <ErrorAlert error={diagnosis.error} onRetry={diagnosis.request} />}
      {diagnosis.data && <DiagnosisPanel diagnoses={diagnosis.data} snapshot={snapshot} verifyResults={verifyResults} note={t("ccSwitch.blockedNote")} />}
    </>
  );
}
