import { useId } from "react";
import { useTranslation } from "react-i18next";
import { wizardStore } from "../../app/wizardStore";
import { ActsOn } from "../../components/actsOn";
import { Button } from "../../components/Button";
import { StatusBadge } from "../../components/StatusBadge";
import { keyFor } from "../../i18n/keys";
import type { ToolSummary } from "./doneModel";

function outcomeLabel(summary: ToolSummary): [string, Record<string, string>] {
  if (summary.outcome === "ok") {
    return summary.version !== null ? ["help:done.verified", { version: summary.version }] : ["help:done.verifiedNoVersion", {}];
  }
  return [summary.outcome === "failed" ? "help:done.failed" : "help:done.notVerified", {}];
}

/** One selected tool and whether it was verified; a tool that was not offers the way back. */
export function DoneToolRow({ summary }: { summary: ToolSummary }) {
  const { t } = useTranslation();
  const [key, values] = outcomeLabel(summary);
  const ok = summary.outcome === "ok";
  const nameId = useId();
  return (
    <li className="done-tool" data-tool={summary.tool} data-outcome={summary.outcome} data-testid={`done-tool-${summary.tool}`}>
      <span id={nameId} className="done-tool__name">
        {t(keyFor.tool(summary.tool))}
      </span>
      <span className="done-tool__state">
        <StatusBadge status={ok ? "pass" : "warn"} label={t(key, { replace: values })} />
        {!ok && (
          <ActsOn.Provider value={nameId}>
            <Button variant="ghost" size="sm" onClick={() => wizardStore.getState().goTo("verify")} data-testid="done-back-to-verify">
              {t("help:done.backToVerify")}
            </Button>
          </ActsOn.Provider>
        )}
      </span>
    </li>
  );
}
