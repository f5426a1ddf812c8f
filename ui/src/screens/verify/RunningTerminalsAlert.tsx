import { RefreshCw } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { TerminalProcess } from "../../bridge/types";
import { Button } from "../../components/Button";
import { Callout } from "../../components/Callout";
import { Icon } from "../../components/Icon";

export interface RunningTerminalsAlertProps {
  terminals: TerminalProcess[];
  onRecheck: () => void;
  rechecking: boolean;
  rechecked: boolean;
}

/** Terminal and editor windows still running with the environment they started with. */
export function RunningTerminalsAlert({ terminals, onRecheck, rechecking, rechecked }: RunningTerminalsAlertProps) {
  const { t } = useTranslation();
  const recheck = (
    <Button
      variant="secondary"
      size="sm"
      leftIcon={<Icon of={RefreshCw} />}
      loading={rechecking}
      onClick={onRecheck}
      data-testid="terminals-recheck"
    >
      {t("verify:actions.recheckTerminals")}
    </Button>
  );
  if (terminals.length === 0) {
    return (
      <Callout variant="success" actions={recheck} data-testid="terminals">
        <p>{t("verify:terminals.none")}</p>
        {rechecked && <p className="verify__muted">{t("verify:terminals.rechecked")}</p>}
      </Callout>
    );
  }
  return (
    <Callout
      variant="warning"
      title={t("verify:terminals.title", { replace: { count: terminals.length } })}
      actions={recheck}
      data-testid="terminals"
    >
      <p>{t("verify:terminals.body")}</p>
      <ul className="terminal-chips" aria-label={t("verify:terminals.listLabel")}>
        {terminals.map((terminal) => (
          <li key={`${terminal.pid}-${terminal.name}`} className="terminal-chip">
            {terminal.name} <span className="terminal-chip__pid">#{terminal.pid}</span>
          </li>
        ))}
      </ul>
    </Callout>
  );
}
