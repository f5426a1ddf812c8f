import { RefreshCw, Stethoscope } from "lucide-react";
import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { afterPaint } from "../../components/afterPaint";
import { useAppStore } from "../../app/appStore";
import { installRequestStore } from "../../app/installRequestStore";
import { WizardNav } from "../../app/WizardNav";
import { useStoredVerifyResults, useWizardStore, wizardStore } from "../../app/wizardStore";
import { api } from "../../bridge/api";
import { normalizeError } from "../../bridge/errors";
import { onCheckProgress, SubscriptionScope } from "../../bridge/events";
import { trackEvent } from "../../bridge/telemetry";
import { useAsyncCommand } from "../../bridge/useAsyncCommand";
import type { CheckId, InstallTarget } from "../../bridge/types";
import { Button } from "../../components/Button";
import { Callout } from "../../components/Callout";
import { Card } from "../../components/Card";
import { Checkbox } from "../../components/Checkbox";
import { cx } from "../../components/cx";
import { DiagnosisPanel } from "../../components/diagnosis/DiagnosisPanel";
import { ErrorAlert } from "../../components/ErrorAlert";
import { Icon } from "../../components/Icon";
import { mergeCheckResult, worstStatus } from "../../components/results/checkResults";
import { HelpLink } from "../../components/HelpLink";
import { CheckRow } from "./CheckRow";
import { CheckSummary } from "./CheckSummary";
import {
  checkRowStatus,
  envCheckReducer,
  initialEnvCheckState,
  nextStepGate,
  summarizeChecks,
  visibleCheckIds,
} from "./envCheckModel";
import { EnvVarFindings } from "./EnvVarFindings";
import { SystemInfoCard } from "./SystemInfoCard";

/**
 * The environment check: runs every check when it opens, fills the rows as
 * each check reports, and decides whether the wizard may go on to install.
 */
export function EnvCheckStep() {
  const { t } = useTranslation();
  const selectedTools = useWizardStore((state) => state.selectedTools);
  const snapshot = useWizardStore((state) => state.snapshot);
  const verifyResults = useStoredVerifyResults();
  const platform = useAppStore((state) => state.info?.platform ?? null);
  const [state, dispatch] = useReducer(envCheckReducer, initialEnvCheckState);

  const visible = useMemo(() => visibleCheckIds(selectedTools, platform), [selectedTools, platform]);
  const visibleKey = visible.join(",");
  const visibleNow = useRef(visible);
  visibleNow.current = visible;

  // A full run folds every row to its status while it goes on: the screen and its list keep the
  // heights they had as it started, so that nothing below them (Re-check everything) moves and the
  // view stays where the user is.
  const screenBox = useRef<HTMLDivElement>(null);
  const listBox = useRef<HTMLUListElement>(null);
  const [held, setHeld] = useState<{ screen: number; list: number } | null>(null);

  const started = useRef(0);
  const { run: runChecks, reset: dropRun } = useAsyncCommand(api.runEnvChecks, {
    onSuccess: (answer) => {
      dispatch({ type: "all_done", snapshot: answer });
      wizardStore.getState().setSnapshot(answer);
      const shown = new Set<CheckId>(visibleNow.current);
      void trackEvent("step_result", {
        step: "env_check",
        status: worstStatus(answer.checks.filter((check) => shown.has(check.id))),
        durationMs: Math.round(performance.now() - started.current),
      });
    },
    onError: (error) => dispatch({ type: "all_failed", error }),
  });

  // A diagnosis reads one run's results; every full run drops it.
  const diagnosis = useAsyncCommand(api.runDiagnose);
  const { reset: resetDiagnosis } = diagnosis;
  const runDiagnosis = () => void diagnosis.run({ symptoms: [], snapshot: wizardStore.getState().snapshot });

  const startFullRun = useCallback(() => {
    const height = (box: HTMLElement | null) => box?.getBoundingClientRect().height ?? 0;
    setHeld({ screen: height(screenBox.current), list: height(listBox.current) });
    started.current = performance.now();
    resetDiagnosis();
    dispatch({ type: "start_all" });
    void runChecks();
  }, [runChecks, resetDiagnosis]);

  // The subscription and the run belong to the list of visible rows: a new list
  // subscribes again and runs again, and the older run's answer is dropped.
  // The run starts once the screen's first frame is painted, so that frame waits for none of it.
  useEffect(() => {
    const scope = new SubscriptionScope();
    const cancelStart = afterPaint(() => {
      // Without live progress the rows fill in when the answer arrives.
      void scope.add(onCheckProgress((result) => dispatch({ type: "result", result }))).then(() => {
        if (!scope.closed) startFullRun();
      });
    });
    return () => {
      cancelStart();
      scope.close();
      dropRun();
    };
  }, [visibleKey, startFullRun, dropRun]);

  // A row's answer counts whenever it comes, even after the screen closed: the
  // stored snapshot still takes it. Rows run side by side, so each answer counts.
  const rerunRow = useCallback(async (id: CheckId) => {
    dispatch({ type: "rerun_start", id });
    try {
      const result = await api.runEnvCheck(id);
      dispatch({ type: "rerun_done", result });
      const { snapshot: stored, setSnapshot } = wizardStore.getState();
      setSnapshot(mergeCheckResult(stored, result));
    } catch (failure) {
      dispatch({ type: "rerun_failed", id, error: normalizeError(failure) });
    }
  }, []);

  const requestInstall = useCallback((target: InstallTarget) => {
    installRequestStore.getState().request(target);
    wizardStore.getState().goTo("install");
  }, []);

  const running = state.phase === "running";
  const holding = running && held !== null;
  const summary = summarizeChecks(state.results, visible);
  const gate = nextStepGate(state, visible);
  const diagnosisApplies = !running && state.phase === "done" && summary.overall === "fail";

  return (
    <div
      ref={screenBox}
      className={cx("screen", "env-check", holding && "screen--held")}
      style={holding ? { minHeight: held.screen } : undefined}
      data-testid="env-check-step"
      data-phase={state.phase}
    >
      <div>
        <h2 className="screen__title">{t("checks:screen.title")}</h2>
        <p className="screen__intro">
          {t("checks:screen.intro")} <HelpLink sectionId="env-check" className="help-link--inline" />
        </p>
      </div>

      {state.phase === "error" ? (
        <div data-testid="env-check-run-error">
          <ErrorAlert error={state.error} title={t("checks:screen.runFailed")} onRetry={startFullRun} />
        </div>
      ) : (
        <CheckSummary summary={summary} running={running} />
      )}

      <Card className="check-list-card">
        <ul
          ref={listBox}
          className="check-list"
          style={holding ? { minHeight: held.list } : undefined}
          aria-busy={running}
          aria-label={t("checks:screen.title")}
          data-testid="check-list"
        >
          {visible.map((id) => (
            <CheckRow
              key={id}
              id={id}
              status={checkRowStatus(state, id)}
              result={state.results[id] ?? null}
              error={state.rowErrors[id]}
              onRerun={(rowId) => void rerunRow(rowId)}
              onInstall={requestInstall}
            />
          ))}
        </ul>
      </Card>

      {diagnosisApplies && (
        <div className="env-check__diagnosis" data-testid="env-check-diagnosis">
          <div className="action-row">
            <Button
              variant="secondary"
              leftIcon={<Icon of={Stethoscope} />}
              loading={diagnosis.loading}
              onClick={runDiagnosis}
              data-testid="env-check-diagnose"
            >
              {t("checks:screen.diagnose")}
            </Button>
            <span className="env-check__hint">{t("checks:screen.diagnoseHint")}</span>
          </div>
          {diagnosis.error && <ErrorAlert error={diagnosis.error} onRetry={runDiagnosis} />}
          {diagnosis.data && (
            <DiagnosisPanel
              diagnoses={diagnosis.data}
              snapshot={snapshot}
              verifyResults={verifyResults}
              note={t("checks:screen.diagnoseNote")}
              onRerun={startFullRun}
            />
          )}
        </div>
      )}

      {snapshot && (
        <>
          <EnvVarFindings findings={snapshot.envVars} />
          <SystemInfoCard snapshot={snapshot} />
        </>
      )}

      {gate.offerContinueAnyway && (
        <Callout variant="warning" data-testid="env-check-continue-anyway-callout">
          <Checkbox
            checked={state.acknowledged}
            onChange={(value) => dispatch({ type: "acknowledge", value })}
            label={t("checks:summary.continueAnyway")}
            testId="env-check-continue-anyway"
          />
          <p className="env-check__hint">{t("checks:summary.continueAnywayHint")}</p>
        </Callout>
      )}

      <WizardNav
        onBack={() => wizardStore.getState().back()}
        onNext={() => wizardStore.getState().next()}
        nextDisabled={!gate.canProceed}
        nextLoading={running}
        extra={
          <Button
            variant="secondary"
            disabled={running}
            leftIcon={<Icon of={RefreshCw} />}
            onClick={startFullRun}
            data-testid="env-check-recheck-all"
          >
            {t("checks:screen.recheckAll")}
          </Button>
        }
      />
    </div>
  );
}
