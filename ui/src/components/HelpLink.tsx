import { CircleQuestionMark } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useNameInRow } from "./actsOn";
import { cx } from "./cx";
import { Icon } from "./Icon";
import { useWizardServices } from "./wizardServices";

export interface HelpLinkProps {
  sectionId: string;
  label?: ReactNode;
  className?: string;
}

/** Opens the help panel on one section; in a row, named by its text and the row's label. */
export function HelpLink({ sectionId, label, className }: HelpLinkProps) {
  const { t } = useTranslation();
  const { openHelp } = useWizardServices();
  const { labelId, labelledBy } = useNameInRow();
  const shown = label ?? t("actions.learnMore");
  return (
    <button
      type="button"
      className={cx("help-link", className)}
      aria-labelledby={labelledBy}
      data-help-section={sectionId}
      onClick={() => openHelp(sectionId)}
    >
      <Icon of={CircleQuestionMark} className="help-link__icon" />
      {labelId === undefined ? shown : <span id={labelId}>{shown}</span>}
    </button>
  );
}
