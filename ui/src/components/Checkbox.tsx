import type { ReactNode } from "react";
import { useNameInRow } from "./actsOn";
import { cx } from "./cx";

export interface CheckboxProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: ReactNode;
  disabled?: boolean;
  testId: string;
  className?: string;
}

/** A box the user ticks, its text beside it; in a row, named by that text and the row's label. */
export function Checkbox({ checked, onChange, label, disabled, testId, className }: CheckboxProps) {
  const { labelId, labelledBy } = useNameInRow();
  return (
    <label className={cx("checkbox", className)}>
      <input
        type="checkbox"
        checked={checked}
        disabled={disabled}
        aria-labelledby={labelledBy}
        onChange={(event) => onChange(event.target.checked)}
        data-testid={testId}
      />
      <span id={labelId}>{label}</span>
    </label>
  );
}
