import { useTranslation } from "react-i18next";
import type { DocSource } from "../bridge/types";

/** Where the shown help text came from: online, a cached copy or the built-in copy. */
export function SourceBadge({ source }: { source: DocSource }) {
  const { t } = useTranslation();
  return (
    <span className="source-badge" data-source={source} title={t("help:source.label")} data-testid="help-source">
      {t(`help:source.${source}`)}
    </span>
  );
}
