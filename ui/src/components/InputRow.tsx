import type { HTMLAttributes, ReactNode } from "react";

export interface InputRowProps extends HTMLAttributes<HTMLDivElement> {
  label: ReactNode;
  /** The id of the input the label names. */
  inputId: string;
  /** What stands under the row. */
  below?: ReactNode;
}

/** A labelled input with its buttons on one row that wraps in a narrow window. */
export function InputRow({ label, inputId, below, children, ...rest }: InputRowProps) {
  return (
    <div className="value-field" {...rest}>
      <label htmlFor={inputId} className="value-field__label">
        {label}
      </label>
      <div className="value-field__row">{children}</div>
      {below}
    </div>
  );
}
