import { useTranslation } from "react-i18next";
import { api } from "../../bridge/api";
import type { PathRepairPlan, PathRepairResult } from "../../bridge/types";
import { HelpLink } from "../HelpLink";
import { Callout } from "../Callout";
import { ConfirmDialog } from "../ConfirmDialog";
import { DefinitionList } from "../DefinitionList";
import { ValueField } from "../ValueField";
import { useRepairDialog } from "./useRepairDialog";

export interface PathRepairDialogProps {
  dir: string;
  onApplied: (result: PathRepairResult) => void;
  onError: (error: unknown) => void;
  onClose: () => void;
}

/** Adds a folder to the user PATH: the back end's plan is shown whole and sent back unchanged. */
export function PathRepairDialog({ dir, onApplied, onError, onClose }: PathRepairDialogProps) {
  const { t } = useTranslation();
  const { state, confirm } = useRepairDialog<PathRepairPlan, PathRepairResult>(
    dir,
    () => api.planPathRepair(dir),
    (plan) => api.applyPathRepair(plan),
    { onApplied, onError, onClose },
  );

  return (
    <ConfirmDialog
      open
      title={t("remediate.path.title")}
      description={t("remediate.path.description")}
      confirmLabel={t("remediate.path.confirm")}
      confirmLoading={state.kind !== "ready"}
      onConfirm={confirm}
      onCancel={onClose}
      testId="path-repair-dialog"
    >
      <div className="repair-dialog" data-state={state.kind}>
        {state.kind === "planning" ? (
          <p className="repair-dialog__muted">{t("remediate.path.planning")}</p>
        ) : (
          <>
            {state.plan.alreadyPresent && (
              <Callout variant="info" data-testid="path-repair-already-present">
                {t("remediate.path.alreadyPresent")}
              </Callout>
            )}
            <DefinitionList
              items={[
                { key: "dir", label: t("remediate.path.dir"), value: state.plan.dir, mono: true },
                { key: "location", label: t("remediate.path.location"), value: state.plan.location, mono: true },
              ]}
            />
            <ValueField label={t("remediate.path.command")} value={state.plan.displayCommand} />
            {state.plan.createsBackup && <p className="repair-dialog__note">{t("remediate.path.backupNote")}</p>}
          </>
        )}
        <HelpLink sectionId="one-click" label={t("remediate.helpLink")} />
      </div>
    </ConfirmDialog>
  );
}
