import { RefreshCw } from "lucide-react";
import { useCallback, useEffect, useMemo, useReducer, useRef } from "react";
import { useTranslation } from "react-i18next";
import { useAppStore } from "../../app/appStore";
import { WizardNav } from "../../app/WizardNav";
import { useWizardStore, wizardStore } from "../../app/wizardStore";
import { api } from "../../bridge/api";
import { ErrorAlert } from "../../bridge/ErrorAlert";
import { normalizeError } from "../../bridge/errors";
import { onCheckProgress, type Unsubscribe } from "../../bridge/events";
import { trackEvent } from "../../bridge/telemetry";
import type { CheckId, InstallTarget } from "../../bridge/types";
import { Button } from "../../components/Button";
import { Callout } from "../../components/Callout";
import { Card } from "../../components/Card";
import { HelpLink } from "../../help/HelpLink";
import { installRequestStore } from "../install/installRequestStore";
import { CheckRow } from "./CheckRow";
import { CheckSummary } from "./CheckSummary";
import {
  checkRowStatus,
  envCheckReducer,
  initialEnvCheckState,
  mergeCheckResult,
  nextStepGate,
  summarizeChecks,
  visibleCheckIds,
  worstStatus,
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
  const platform = useAppStore((state) => state.info?.platform ?? null);
  const [state, dispatch] = useReducer(envCheckReducer, initialEnvCheckState);

  const visible = useMemo(() => visibleCheckIds(selectedTools, platform), [selectedTools, platform]);
  const visibleKey = visible.join(",");
  const visibleNow = useRef(visible);
  visibleNow.current = visible;

  // Raised by every full run and when the screen closes: only the newest run's answer counts.
  const runCounter = useRef(0);
  const open = useRef(true);

  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  const startFullRun = useCallback(async () => {
    const run = ++runCounter.current;
    const started = performance.now();
    dispatch({ type: "start_all" });
    let answer;
    try {
      answer = await api.runEnvChecks();
    } catch (failure) {
      if (run !== runCounter.current) return;
      dispatch({ type: "all_failed", error: normalizeError(failure) });
      return;
    }
    if (run !== runCounter.current) return;
    dispatch({ type: "all_done", snapshot: answer });
    wizardStore.getState().setSnapshot(answer);
    const shown = new Set<CheckId>(visibleNow.current);
    void trackEvent("step_result", {
      step: "env_check",
      status: worstStatus(answer.checks.filter((check) => shown.has(check.id))),
      durationMs: Math.round(performance.now() - started),
    });
  }, []);

  // The subscription and the run belong to the list of visible rows: a new list
  // subscribes again and runs again, and the older run's answer is dropped.
  useEffect(() => {
    let closed = false;
    let unsubscribe: Unsubscribe | null = null;
    const subscribed = onCheckProgress((result) => {
      if (!closed) dispatch({ type: "result", result });
    }).then(
      (end) => {
        if (closed) end();
        else unsubscribe = end;
      },
      // Without live progress the rows fill in when the answer arrives.
      () => undefined,
    );
    void subscribed.then(() => {
      if (!closed) void startFullRun();
    });
    return () => {
      closed = true;
      unsubscribe?.();
      runCounter.current += 1;
    };
  }, [visibleKey, startFullRun]);

  const rerunRow = useCallback(async (id: CheckId) => {
    // A row's answer counts whenever it comes, even after the screen closed:
    // the stored snapshot still takes it.
    const apply = (event: Parameters<typeof dispatch>[0]) => {
      if (open.current) dispatch(event);
    };
    apply({ type: "rerun_start", id });
    try {
      const result = await api.runEnvCheck(id);
      apply({ type: "rerun_done", result });
      const { snapshot: stored, setSnapshot } = wizardStore.getState();
      setSnapshot(mergeCheckResult(stored, result));
    } catch (failure) {
      apply({ type: "rerun_failed", id, error: normalizeError(failure) });
    }
  }, []);

  const requestInstall = useCallback((target: InstallTarget) => {
    installRequestStore.getState().request(target);
    wizardStore.getState().goTo("install");
  }, []);

  const running = state.phase === "running";
  const summary = summarizeChecks(state.results, visible);
  const gate = nextStepGate(state, visible);

  return (
    <div className="screen env-check" data-testid="env-check-step" data-phase={state.phase}>
      <div>
        <h2 className="screen__title">{t("checks:screen.title")}</h2>
        <p className="screen__intro">
          {t("checks:screen.intro")} <HelpLink sectionId="env-check" />
        </p>
      </div>

      {state.phase === "error" ? (
        <div data-testid="env-check-run-error">
          <ErrorAlert error={state.error} title={t("checks:screen.runFailed")} onRetry={() => void startFullRun()} />
        </div>
      ) : (
        <CheckSummary summary={summary} running={running} />
      )}

      <Card className="check-list-card">
        <ul className="check-list" aria-busy={running} aria-label={t("checks:screen.title")} data-testid="check-list">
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

      {/* The diagnosis of blocked rows takes its place here. */}

      {snapshot && (
        <>
          <EnvVarFindings findings={snapshot.envVars} />
          <SystemInfoCard snapshot={snapshot} />
        </>
      )}

      {gate.offerContinueAnyway && (
        <Callout variant="warning" data-testid="env-check-continue-anyway-callout">
          <label className="checkbox">
            <input
              type="checkbox"
              checked={state.acknowledged}
              onChange={(event) => dispatch({ type: "acknowledge", value: event.target.checked })}
              data-testid="env-check-continue-anyway"
            />
            <span>{t("checks:summary.continueAnyway")}</span>
          </label>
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
            leftIcon={<RefreshCw className="icon" aria-hidden="true" />}
            onClick={() => void startFullRun()}
            data-testid="env-check-recheck-all"
          >
            {t("checks:screen.recheckAll")}
          </Button>
        }
      />
    </div>
  );
}
