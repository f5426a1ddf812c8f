import { useTranslation } from "react-i18next";
import { Callout } from "../components/Callout";

/** The help panel's content (its own chunk, loaded when the panel is first opened). */
export function HelpPanel() {
  const { t } = useTranslation();
  return (
    <div className="shell__help-inner">
      <h2 className="card__title">{t("help.panelTitle")}</h2>
      <Callout variant="warning" role="status">
        {t("placeholder.pending")}
      </Callout>
    </div>
  );
}
