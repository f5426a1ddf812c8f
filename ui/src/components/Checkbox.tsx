import type { ReactNode } from "react";
import { cx } from "./cx";

export interface CheckboxProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: ReactNode;
  disabled?: boolean;
  testId: string;
  className?: string;
}

/** A box the user ticks, its text beside it. */
export function Checkbox({ checked, onChange, label, disabled, testId, className }: CheckboxProps) {
  return (
    <label className={cx("checkbox", className)}>
      <input type="checkbox" checked={checked} disabled={disabled} onChange={(event) => onChange(event.target.checked)} data-testid={testId} />
      <span>{label}</span>
    </label>
  );
}
