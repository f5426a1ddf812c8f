import { CircleExclamationPoint, Info } from "lucide-react";
import { memo } from "react";
import { useTranslation } from "react-i18next";
import type { ConnectivityReport, EffectiveUrl, KeyCheck, KeyIssue } from "../../bridge/types";
import { Callout } from "../../components/Callout";
import { cx } from "../../components/cx";
import { Icon } from "../../components/Icon";
import { GatewayCheckView, ModelListCheckView } from "../../components/results/GatewayCheckView";
import { splitKeyIssues } from "../../components/results/keyIssues";
import { ValueField } from "../../components/ValueField";

function UrlVerdict({ preview }: { preview: EffectiveUrl }) {
  const { t } = useTranslation("guide");
  if (preview.rule === "invalid") {
    return (
      <Callout variant="danger" data-testid="url-verdict">
        {t("url.rule.invalid")}
      </Callout>
    );
  }
  return (
    <div className="report-part" data-testid="url-verdict" data-rule={preview.rule}>
      <ValueField label={t("url.effective")} value={preview.effectiveUrl} />
      {preview.rule !== "already_versioned" && <Callout variant="info">{t(`url.rule.${preview.rule}`)}</Callout>}
      {preview.warnings.length > 0 && (
        <Callout variant="warning" title={t("url.warningsLabel")}>
          <ul className="bullets">
            {preview.warnings.map((warning) => (
              <li key={warning}>{t(`url.warning.${warning}`)}</li>
            ))}
          </ul>
        </Callout>
      )}
    </div>
  );
}

function KeyIssueList({ issues, kind }: { issues: KeyIssue[]; kind: "blocking" | "hint" }) {
  const { t } = useTranslation("guide");
  const Glyph = kind === "blocking" ? CircleExclamationPoint : Info;
  return (
    <ul className="key-issues">
      {issues.map((issue) => (
        <li key={issue} className={cx("key-issues__item", `key-issues__item--${kind}`)} data-issue={issue}>
          <Icon of={Glyph} size="sm" className="key-issues__icon" />
          <span>{t(`key.issue.${issue}`)}</span>
        </li>
      ))}
    </ul>
  );
}

function KeyVerdict({ validation }: { validation: KeyCheck }) {
  const { t } = useTranslation("guide");
  const { blocking, hints } = splitKeyIssues(validation);
  return (
    <div className="report-part" data-testid="key-verdict" data-valid={validation.valid}>
      {validation.valid ? (
        <Callout variant="success">{t("key.valid", { replace: { length: validation.length } })}</Callout>
      ) : (
        <Callout variant="danger" title={t("key.invalid")}>
          <KeyIssueList issues={blocking} kind="blocking" />
        </Callout>
      )}
      {hints.length > 0 && (
        <Callout variant="info" title={t("key.hintLabel")}>
          <KeyIssueList issues={hints} kind="hint" />
        </Callout>
      )}
    </div>
  );
}

/** What the back end made of the address and the key, and what the gateway answered. */
export const ConnectivityReportView = memo(function ConnectivityReportView({ report }: { report: ConnectivityReport }) {
  const { t } = useTranslation("guide");
  const { models, gateway } = report;
  return (
    <div className="connectivity-report" data-testid="connectivity-report">
      <UrlVerdict preview={report.url} />
      <KeyVerdict validation={report.key} />
      {models && <ModelListCheckView list={models} />}
      {gateway && <GatewayCheckView gateway={gateway} />}
      {models?.gateway.ok && gateway && !gateway.ok && <Callout variant="info">{t("test.modelsOkProbeFailed")}</Callout>}
      {!models && !gateway && (
        <Callout variant="warning" data-testid="connectivity-not-sent">
          {t("test.notSent")}
        </Callout>
      )}
    </div>
  );
});
