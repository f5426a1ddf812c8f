import { useTranslation } from "react-i18next";
import type { EnvVarFinding } from "../../bridge/types";
import { Card } from "../../components/Card";
import { cx } from "../../components/cx";
import { DefinitionList } from "../../components/DefinitionList";
import { lookupOr } from "../../i18n";

/** The inspected variables, with the masked value the back end sent; full values never appear here. */
export function EnvVarFindings({ findings }: { findings: EnvVarFinding[] }) {
  const { t } = useTranslation();
  if (findings.length === 0) return null;
  return (
    <Card title={t("checks:envVars.title")} description={t("checks:envVars.intro")} data-testid="env-var-findings">
      <ul className="env-findings">
        {findings.map((finding, index) => (
          <li key={index} className="env-finding" data-name={finding.name} data-testid="env-var-finding">
            <div className="env-finding__header">
              <code className="env-finding__name" data-selectable="">
                {finding.name}
              </code>
              <span className={cx("env-finding__pill", finding.presentInSession ? "env-finding__pill--present" : "env-finding__pill--absent")}>
                {t("checks:envVars.session")}
                {": "}
                {finding.presentInSession ? t("checks:envVars.present") : t("checks:envVars.absent")}
              </span>
            </div>
            <DefinitionList
              columns={2}
              items={[
                { key: "value", label: t("checks:envVars.value"), value: finding.valueMasked ?? "—", mono: true },
                {
                  key: "sources",
                  label: t("checks:envVars.sources"),
                  value:
                    finding.sources.length === 0 ? (
                      t("checks:envVars.noSources")
                    ) : (
                      <span className="env-finding__sources">
                        {finding.sources.map((source, place) => (
                          <span key={place} className="env-finding__source">
                            {lookupOr(t, `checks:envVars.source.${source.kind}`, {}, source.kind)}
                            {source.location !== "" && (
                              <>
                                {" · "}
                                <code data-selectable="">{source.location}</code>
                              </>
                            )}
                          </span>
                        ))}
                      </span>
                    ),
                },
              ]}
            />
          </li>
        ))}
      </ul>
    </Card>
  );
}
