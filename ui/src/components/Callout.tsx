import { CircleCheck, CircleExclamationPoint, Info, TriangleExclamationPoint } from "lucide-react";
import type { HTMLAttributes, ReactNode } from "react";
import { cx } from "./cx";
import { Icon } from "./Icon";

export type CalloutVariant = "info" | "success" | "warning" | "danger";

export interface CalloutProps extends Omit<HTMLAttributes<HTMLDivElement>, "title"> {
  variant?: CalloutVariant;
  title?: ReactNode;
  actions?: ReactNode;
  hideIcon?: boolean;
}

const ICONS = {
  info: Info,
  success: CircleCheck,
  warning: TriangleExclamationPoint,
  danger: CircleExclamationPoint,
} as const;

export function Callout({ variant = "info", title, actions, hideIcon = false, role, className, children, ...rest }: CalloutProps) {
  const defaultRole = variant === "danger" || variant === "warning" ? "alert" : "status";
  const hasBody = children !== undefined && children !== null && children !== false && children !== "";
  return (
    <div {...rest} role={role ?? defaultRole} data-variant={variant} className={cx("callout", `callout--${variant}`, className)}>
      {!hideIcon && <Icon of={ICONS[variant]} className="callout__icon" />}
      <div className="callout__content">
        {title && <div className="callout__title">{title}</div>}
        {hasBody && <div className="callout__body">{children}</div>}
        {actions && <div className="callout__actions">{actions}</div>}
      </div>
    </div>
  );
}
