import { useTranslation } from "react-i18next";
import { cx } from "./cx";
import { formatPercent } from "./format";

export interface ProgressBarProps {
  value?: number | null;
  label?: string;
  showPercent?: boolean;
  detail?: string;
  className?: string;
}

export function ProgressBar({ value, label, showPercent = true, detail, className }: ProgressBarProps) {
  const { t } = useTranslation();
  const determinate = value !== undefined && value !== null;
  const fraction = determinate ? (Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0) : 0;
  const percent = Math.round(fraction * 100);
  const right = detail ?? (determinate && showPercent ? formatPercent(fraction) : undefined);

  return (
    <div className={cx("progress", className)}>
      {(label || right) && (
        <div className="progress__line">
          <span className="progress__label">{label}</span>
          {right && <span className="progress__detail">{right}</span>}
        </div>
      )}
      <div
        className="progress__track"
        role="progressbar"
        aria-label={label ?? t("ui.progress")}
        aria-valuemin={determinate ? 0 : undefined}
        aria-valuemax={determinate ? 100 : undefined}
        aria-valuenow={determinate ? percent : undefined}
        aria-valuetext={determinate ? undefined : t("ui.indeterminate")}
        aria-busy={determinate ? undefined : true}
      >
        {determinate ? (
          <div className="progress__fill" style={{ width: `${fraction * 100}%` }} />
        ) : (
          <div className="progress__fill progress__fill--stripe ui-progress-indeterminate" />
        )}
      </div>
    </div>
  );
}
