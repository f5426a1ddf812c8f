import { CircleQuestionMark } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { wizardStore } from "../app/wizardStore";
import { cx } from "../components/cx";

export interface HelpLinkProps {
  sectionId: string;
  label?: ReactNode;
  className?: string;
}

/** Opens the help panel on one section. */
export function HelpLink({ sectionId, label, className }: HelpLinkProps) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      className={cx("help-link", className)}
      data-help-section={sectionId}
      onClick={() => wizardStore.getState().openHelp(sectionId)}
    >
      <CircleQuestionMark className="help-link__icon" aria-hidden="true" />
      {label ?? t("actions.learnMore")}
    </button>
  );
}
