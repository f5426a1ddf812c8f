import type { LucideIcon } from "lucide-react";
import { cx } from "./cx";

export interface IconProps {
  /** The drawing, one of the icon set's components. */
  of: LucideIcon;
  tone?: "brand" | "success" | "warning" | "danger";
  size?: "sm";
  className?: string;
}

/** An icon beside a text that says the same: hidden from screen readers. */
export function Icon({ of: Drawing, tone, size, className }: IconProps) {
  return <Drawing className={cx("icon", size && `icon--${size}`, tone && `icon--${tone}`, className)} aria-hidden="true" />;
}
