import type { HTMLAttributes, ReactNode } from "react";
import { useActsOn } from "./actsOn";

export interface InputRowProps extends HTMLAttributes<HTMLDivElement> {
  label: ReactNode;
  /** The id of the input the label names. */
  inputId: string;
  /** What stands under the row. */
  below?: ReactNode;
}

const labelIdOf = (inputId: string) => `${inputId}-label`;

/**
 * The aria-labelledby of the input of an `InputRow` that stands in a row naming what its controls
 * act on: the input's label followed by the row's, so that the same field on two cards (each
 * tool's gateway address) is told apart. Outside such a row the label alone names it.
 */
export function useInputName(inputId: string): string | undefined {
  const row = useActsOn();
  return row === null ? undefined : `${labelIdOf(inputId)} ${row}`;
}

/** A labelled input with its buttons on one row that wraps in a narrow window. */
export function InputRow({ label, inputId, below, children, ...rest }: InputRowProps) {
  return (
    <div className="value-field" {...rest}>
      {/* The web view reads no name off a label element named by the input's aria-labelledby: its text is. */}
      <label htmlFor={inputId} className="value-field__label">
        <span id={labelIdOf(inputId)}>{label}</span>
      </label>
      <div className="value-field__row">{children}</div>
      {below}
    </div>
  );
}
