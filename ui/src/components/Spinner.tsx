import { LoaderCircle } from "lucide-react";
import { useTranslation } from "react-i18next";
import { cx } from "./cx";
import { Icon } from "./Icon";

export type SpinnerSize = "xs" | "sm" | "md" | "lg";

export interface SpinnerProps {
  size?: SpinnerSize;
  label?: string;
  decorative?: boolean;
  className?: string;
}

export function Spinner({ size = "md", label, decorative = false, className }: SpinnerProps) {
  const { t } = useTranslation();
  const classes = cx("spinner", `spinner--${size}`, className);
  if (decorative) return <Icon of={LoaderCircle} className={classes} />;
  const text = label ?? t("ui.loading");
  return (
    <span role="status" aria-label={text} className="spinner-wrap">
      <Icon of={LoaderCircle} className={classes} />
    </span>
  );
}
