import { Play, RefreshCw, Square } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useWizardStore } from "../../app/wizardStore";
import { Button } from "../../components/Button";
import { Callout } from "../../components/Callout";
import { Icon } from "../../components/Icon";
import type { FlowProps } from "./flowProps";
import { BusyLine, ChosenText, FailureAlert, jobOutput, RecheckFeedback } from "./FlowStatus";
import { alternateRegistryId, expectedNpmPlan, jobFailureText } from "./installQueueModel";
import { InstallPlanView } from "./InstallPlanView";

/** The npm install of a command-line tool, phase by phase. */
export function NpmToolInstall({ item, actions, toolName, platform, config, log }: FlowProps) {
  const { t } = useTranslation("install");
  const { target, step } = item;
  const snapshot = useWizardStore((state) => state.snapshot);
  switch (step.phase) {
    case "idle":
    case "skipped":
      return (
        <div className="install-row">
          <Button size="sm" onClick={() => void actions.plan(target)} data-testid="install-prepare">
            {t("actions.prepare")}
          </Button>
        </div>
      );
    case "planning":
      // The plan to come, drawn unseen under the busy line: the card keeps the room it will take.
      return (
        <div className="install-waiting">
          <div className="install-waiting__room" aria-hidden="true" inert>
            <InstallPlanView plan={expectedNpmPlan(target, config, snapshot)} toolName={toolName} platform={platform} />
            <div className="install-row">
              <Button leftIcon={<Icon of={Play} />}>{t("actions.run")}</Button>
            </div>
          </div>
          <BusyLine state="planning" />
        </div>
      );
    case "confirm":
    case "starting":
      return (
        <>
          <InstallPlanView plan={step.plan} toolName={toolName} platform={platform} />
          <div className="install-row">
            <Button
              leftIcon={<Icon of={Play} />}
              loading={step.phase === "starting"}
              opensOutside
              onClick={() => void actions.run(target, step.plan)}
              data-testid="install-run"
            >
              {t("actions.run")}
            </Button>
          </div>
        </>
      );
    case "running":
      return (
        <>
          <InstallPlanView plan={step.plan} toolName={toolName} platform={platform} />
          {jobOutput(log, toolName, "running")}
          <div className="install-row">
            <Button
              variant="secondary"
              size="sm"
              leftIcon={<Icon of={Square} />}
              loading={step.cancelling}
              onClick={() => void actions.cancel(target, step.jobId)}
              data-testid="install-cancel"
            >
              {t("actions.cancel")}
            </Button>
          </div>
        </>
      );
    case "done":
      return (
        <>
          {(item.recheck.status === "idle" || item.recheck.status === "running") && (
            <Callout variant="success">{t("npm.successHint")}</Callout>
          )}
          <RecheckFeedback
            recheck={item.recheck}
            passedKey="npm.recheckAfterDone"
            notPassedKey="npm.recheckStillMissing"
            onRerun={() => void actions.recheck(target)}
          />
          {jobOutput(log, toolName, "folded")}
        </>
      );
    case "failed": {
      const avoid = step.stage === "run" ? alternateRegistryId(step.plan, config) : null;
      return (
        <>
          {step.plan && step.stage !== "plan" && <InstallPlanView plan={step.plan} toolName={toolName} platform={platform} />}
          <FailureAlert
            error={step.error}
            title={<ChosenText choice={jobFailureText("npm", step.done)} />}
            onRetry={() => void actions.plan(target, { excludeRegistry: avoid })}
            retryLabel={t(avoid ? "actions.changeMirror" : "actions.retry")}
          />
          {jobOutput(log, toolName, "open")}
        </>
      );
    }
    default:
      return (
        <div className="install-row">
          <Button variant="secondary" size="sm" leftIcon={<Icon of={RefreshCw} />} onClick={() => void actions.plan(target)}>
            {t("actions.retry")}
          </Button>
        </div>
      );
  }
}
