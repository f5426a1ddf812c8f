import { Send } from "lucide-react";
import { memo, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../../bridge/api";
import type { ToolKind } from "../../bridge/types";
import { useAsyncCommand } from "../../bridge/useAsyncCommand";
import { Button } from "../../components/Button";
import { Callout } from "../../components/Callout";
import { Card } from "../../components/Card";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { ErrorAlert } from "../../components/ErrorAlert";
import { Icon } from "../../components/Icon";
import { ValueField } from "../../components/ValueField";
import { importRequest, type GatewayValues } from "./guideModel";

export interface CcSwitchImportCardProps {
  tool: ToolKind;
  /** Whether the values the import needs are there. */
  ready: boolean;
  /** The values as typed, read when the user asks for the import. */
  readValues: () => GatewayValues;
}

/**
 * Hands the values to CC Switch through its import link: a preview with the key masked first, the
 * real link only after the user confirms. CC Switch asks again and writes its own configuration.
 */
export const CcSwitchImportCard = memo(function CcSwitchImportCard({ tool, ready, readValues }: CcSwitchImportCardProps) {
  const { t } = useTranslation("guide");
  const [dialogOpen, setDialogOpen] = useState(false);
  const [sent, setSent] = useState(false);
  const preview = useAsyncCommand(api.previewCcSwitchImport, { onSuccess: () => setDialogOpen(true) });
  const open = useAsyncCommand(api.openCcSwitchImport, {
    onSuccess: () => {
      setDialogOpen(false);
      setSent(true);
    },
  });

  const startImport = () => {
    setSent(false);
    void preview.run(importRequest(tool, readValues()));
  };

  return (
    <Card title={t("import.title")} description={t("import.description")} data-testid="cc-switch-import">
      <div className="card__stack">
        <div className="action-row">
          <Button
            leftIcon={<Icon of={Send} />}
            loading={preview.loading}
            disabled={!ready}
            onClick={startImport}
            data-testid="import-button"
          >
            {t("import.button")}
          </Button>
          {!ready && <span className="configure__small">{t("import.needsValues")}</span>}
        </div>
        <p className="configure__small">{t("import.editNote")}</p>
        {sent && (
          <Callout variant="success" data-testid="import-sent">
            {t("import.sent")}
          </Callout>
        )}
        {preview.error && <ErrorAlert error={preview.error} onRetry={startImport} />}
      </div>
      <ConfirmDialog
        open={dialogOpen && preview.data !== null}
        title={t("import.confirmTitle")}
        description={t("import.confirmBody")}
        confirmLabel={t("import.confirmAction")}
        confirmLoading={open.loading}
        confirmOpensOutside
        onConfirm={() => void open.run(importRequest(tool, readValues()))}
        onCancel={() => setDialogOpen(false)}
        testId="import-dialog"
      >
        <div className="dialog-stack">
          <ValueField label={t("import.linkLabel")} value={preview.data?.displayUrl ?? ""} />
          {open.error && (
            <div className="dialog-stack" data-testid="import-open-failed">
              <ErrorAlert error={open.error} />
              <p>{t("import.failed")}</p>
            </div>
          )}
        </div>
      </ConfirmDialog>
    </Card>
  );
});
