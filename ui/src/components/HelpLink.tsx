import { CircleQuestionMark } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { cx } from "./cx";
import { Icon } from "./Icon";
import { useWizardServices } from "./wizardServices";

export interface HelpLinkProps {
  sectionId: string;
  label?: ReactNode;
  className?: string;
}

/** Opens the help panel on one section. */
export function HelpLink({ sectionId, label, className }: HelpLinkProps) {
  const { t } = useTranslation();
  const { openHelp } = useWizardServices();
  return (
    <button type="button" className={cx("help-link", className)} data-help-section={sectionId} onClick={() => openHelp(sectionId)}>
      <Icon of={CircleQuestionMark} className="help-link__icon" />
      {label ?? t("actions.learnMore")}
    </button>
  );
}
