import { useTranslation } from "react-i18next";
import type { EnvSnapshot } from "../../bridge/types";
import { Card } from "../../components/Card";
import { DefinitionList } from "../../components/DefinitionList";

/** The time of the snapshot in the interface language, or the text as received when it is no time. */
export function formatCheckedAt(generatedAt: string, language: string): string {
  const time = new Date(generatedAt);
  if (generatedAt.trim() === "" || Number.isNaN(time.getTime())) return generatedAt;
  try {
    return new Intl.DateTimeFormat(language, { dateStyle: "medium", timeStyle: "medium" }).format(time);
  } catch {
    return time.toLocaleString();
  }
}

export function SystemInfoCard({ snapshot }: { snapshot: EnvSnapshot }) {
  const { t, i18n } = useTranslation();
  const { os } = snapshot;
  return (
    <Card title={t("checks:screen.system")} data-testid="system-info">
      <DefinitionList
        columns={2}
        items={[
          { key: "platform", label: t("checks:screen.systemItems.platform"), value: os.platform, mono: true },
          { key: "version", label: t("checks:screen.systemItems.version"), value: os.version, mono: true },
          { key: "arch", label: t("checks:screen.systemItems.arch"), value: os.arch, mono: true },
          { key: "shell", label: t("checks:screen.systemItems.shell"), value: os.shell === "" ? "—" : os.shell, mono: true },
          {
            key: "generatedAt",
            label: t("checks:screen.systemItems.generatedAt"),
            value: formatCheckedAt(snapshot.generatedAt, i18n.language),
          },
        ]}
      />
    </Card>
  );
}
