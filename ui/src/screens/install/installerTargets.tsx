import { ChevronDown, ChevronUp } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/Button";
import { Callout } from "../../components/Callout";
import { Icon } from "../../components/Icon";
import { lookup } from "../../i18n";
import { OpenPageButton, RecheckButton, SystemUriButton } from "./InstallerButtons";

export function RegionHint({ disabled = false }: { disabled?: boolean }) {
  const { t } = useTranslation("install");
  return (
    <Callout variant="info" title={t("codexApp.region.title")} data-testid="region-hint">
      <p>{t("codexApp.region.body")}</p>
      <ol>
        <li>{t("codexApp.region.step1")}</li>
        <li>{t("codexApp.region.step2")}</li>
        <li>{t("codexApp.region.step3")}</li>
      </ol>
      <div className="install-row">
        <SystemUriButton
          uri="windows_region_settings"
          icon="globe"
          label={t("codexApp.actions.openRegionSettings")}
          disabled={disabled}
        />
      </div>
    </Callout>
  );
}

export interface NodeManualStepsProps {
  page: string;
  onRecheck: () => void;
  disabled?: boolean;
  openAtFirst?: boolean;
}

export function NodeManualSteps({ page, onRecheck, disabled = false, openAtFirst = false }: NodeManualStepsProps) {
  const { t } = useTranslation("install");
  const [open, setOpen] = useState(openAtFirst);
  return (
    <div className="install-manual" data-testid="node-manual">
      <Button
        variant="ghost"
        size="sm"
        aria-expanded={open}
        leftIcon={<Icon of={open ? ChevronUp : ChevronDown} />}
        onClick={() => setOpen(!open)}
        data-testid="node-manual-toggle"
      >
        {t("node.manual.title")}
      </Button>
      {open && (
        <div className="install-manual__body">
          <p className="install-manual__caption">{t("node.steps.title")}</p>
          <ol>
            <li>{t("node.steps.open")}</li>
            <li>{t("node.steps.run")}</li>
            <li>{t("node.steps.close")}</li>
            <li>{t("node.steps.recheck")}</li>
          </ol>
          <p className="install-small" data-selectable="">
            {lookup(t, "node.downloadPage", { url: page })}
          </p>
          <div className="install-row">
            <OpenPageButton address={page} label={t("actions.openDownloadPage")} disabled={disabled} />
            <RecheckButton onClick={onRecheck} disabled={disabled} />
          </div>
        </div>
      )}
    </div>
  );
}
