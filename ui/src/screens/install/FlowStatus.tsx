import { RefreshCw } from "lucide-react";
import { useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { ErrorRecord } from "../../bridge/errors";
import { Button } from "../../components/Button";
import { Callout } from "../../components/Callout";
import { ErrorAlert } from "../../components/ErrorAlert";
import { FixActions } from "../../components/fixes/FixActions";
import { FoldButton } from "../../components/FoldButton";
import { Icon } from "../../components/Icon";
import { LogView } from "../../components/LogView";
import { checkResultText } from "../../components/results/checkResults";
import { Spinner } from "../../components/Spinner";
import { lookup } from "../../i18n";
import type { JobLog, RecheckState, TextChoice } from "./installQueueModel";

/** A waiting phase: a small spinner and the phase's state text. */
export function BusyLine({ state }: { state: string }) {
  const { t } = useTranslation("install");
  return (
    <p className="install-busy" data-testid="install-busy" data-state={state}>
      <Spinner size="xs" decorative />
      <span>{t(`state.${state}`)}</span>
    </p>
  );
}

export interface RecheckFeedbackProps {
  recheck: RecheckState;
  passedKey: string;
  notPassedKey: string;
  onRerun: () => void;
}

/** What the last re-check of a target found. */
export function RecheckFeedback({ recheck, passedKey, notPassedKey, onRerun }: RecheckFeedbackProps) {
  const { t } = useTranslation("install");
  if (recheck.status === "running") return <BusyLine state="rechecking" />;
  if (recheck.status === "failed") return <ErrorAlert error={recheck.error} title={t("recheck.failed")} />;
  const result = recheck.status === "done" ? recheck.result : null;
  if (!result) return null;
  const passed = result.status === "pass";
  const otherFixes = result.fixes.filter((fix) => fix.kind !== "install");
  return (
    <Callout variant={passed ? "success" : "warning"} data-testid="install-recheck" data-status={result.status}>
      <p>{lookup(t, passed ? passedKey : notPassedKey, { message: checkResultText(t, result) })}</p>
      {!passed && otherFixes.length > 0 && <FixActions fixes={otherFixes} onRerun={onRerun} />}
    </Callout>
  );
}

export interface FailureAlertProps {
  error: ErrorRecord | null;
  title: ReactNode;
  onRetry?: () => void;
  retryLabel?: ReactNode;
  /** The retry runs an installer: the page never gives it the focus by itself. */
  retryOpensOutside?: boolean;
  actions?: ReactNode;
}

/** A failed step: the command's error when there is one, else the reason alone. */
export function FailureAlert({ error, title, onRetry, retryLabel, retryOpensOutside = false, actions }: FailureAlertProps) {
  const { t } = useTranslation("install");
  if (error) {
    return (
      <ErrorAlert error={error} title={title} onRetry={onRetry} retryLabel={retryLabel} retryOpensOutside={retryOpensOutside} actions={actions} />
    );
  }
  const hasActions = Boolean(onRetry) || Boolean(actions);
  return (
    <Callout
      variant="danger"
      role="alert"
      data-testid="install-failure"
      title={title}
      actions={
        hasActions ? (
          <>
            {onRetry && (
              <Button
                variant="secondary"
                size="sm"
                leftIcon={<Icon of={RefreshCw} />}
                opensOutside={retryOpensOutside}
                onClick={onRetry}
                data-testid="install-retry"
              >
                {retryLabel ?? t("common:actions.retry")}
              </Button>
            )}
            {actions}
          </>
        ) : undefined
      }
    />
  );
}

/**
 * A job's output: open with its caption, or folded behind a toggle. The output the user is in when
 * it is folded stays shown. Its log is named with the tool, as two cards may show one each.
 */
function JobOutputPanel({ log, open, toolName }: { log: JobLog | null; open: boolean; toolName: string }) {
  const { t } = useTranslation("install");
  const panel = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState(false);
  const [wasOpen, setWasOpen] = useState(open);
  if (wasOpen !== open) {
    setWasOpen(open);
    if (!open) setShown(panel.current?.contains(document.activeElement) ?? false);
  }
  const lines = log?.lines ?? [];
  return (
    <div className="job-output" data-testid="job-output" ref={panel}>
      {open ? (
        <p className="job-output__title">{t("npm.outputTitle")}</p>
      ) : (
        <FoldButton open={shown} onToggle={() => setShown(!shown)} data-testid="job-output-toggle">
          {t(shown ? "actions.hideOutput" : "actions.showOutput")}
        </FoldButton>
      )}
      {(open || shown) && <LogView lines={lines} label={`${t("common:ui.log.label")} ${toolName}`} />}
    </div>
  );
}

/**
 * How a phase shows its job's output: open while the job runs, even before its first line; after
 * it, open or folded, and only when the job printed something.
 */
export type JobOutputShown = "running" | "open" | "folded";

/**
 * A card's job output as a phase places it. Every phase places it under one key, so that the log
 * the job streamed into stays the same box as the job ends: the focus, the view and a selection the
 * user has in it stay.
 */
export function jobOutput(log: JobLog | null, toolName: string, shown: JobOutputShown): ReactNode {
  if (shown !== "running" && (log?.lines.length ?? 0) === 0) return null;
  return <JobOutputPanel key="job-output" log={log} open={shown !== "folded"} toolName={toolName} />;
}

/** The text of a chosen key with its values. */
export function ChosenText({ choice }: { choice: TextChoice }) {
  const { t } = useTranslation("install");
  return <>{lookup(t, choice.key, choice.params ?? {})}</>;
}
