import { CircleCheck, CircleDashed, CircleMinus, CircleX, TriangleExclamationPoint } from "lucide-react";
import type { HTMLAttributes } from "react";
import { useTranslation } from "react-i18next";
import { keyFor } from "../i18n/keys";
import { cx } from "./cx";
import { Icon } from "./Icon";
import { Spinner } from "./Spinner";

export type BadgeStatus = "pass" | "warn" | "fail" | "skipped" | "pending" | "running";

export interface StatusBadgeProps extends HTMLAttributes<HTMLSpanElement> {
  status: BadgeStatus;
  label?: string;
  compact?: boolean;
}

const ICONS = {
  pass: CircleCheck,
  warn: TriangleExclamationPoint,
  fail: CircleX,
  skipped: CircleMinus,
  pending: CircleDashed,
} as const;

export function StatusBadge({ status, label, compact = false, className, ...rest }: StatusBadgeProps) {
  const { t } = useTranslation();
  const text = label ?? t(keyFor.status(status));
  const icon = status === "running" ? <Spinner size="xs" decorative /> : <Icon of={ICONS[status]} className="badge__icon" />;
  return (
    <span {...rest} data-status={status} className={cx("badge", `badge--${status}`, className)}>
      {icon}
      <span className={compact ? "visually-hidden" : undefined}>{text}</span>
    </span>
  );
}
