import type { HTMLAttributes, ReactNode } from "react";
import { useActsOn } from "./actsOn";

/** What an `InputRow` gives its input: its id, which the label points at, and its name. */
export interface InputNaming {
  id: string;
  "aria-labelledby": string | undefined;
}

export interface InputRowProps extends Omit<HTMLAttributes<HTMLDivElement>, "children"> {
  label: ReactNode;
  /** The id of the input the label names. */
  inputId: string;
  /** The input, drawn with the id and the name the row gives it (spread onto the element). */
  input: (naming: InputNaming) => ReactNode;
  /** What stands beside the input on its row: its buttons. */
  children?: ReactNode;
  /** What stands under the row. */
  below?: ReactNode;
}

const labelIdOf = (inputId: string) => `${inputId}-label`;

/**
 * A labelled input with its buttons on one row that wraps in a narrow window. In a row that names
 * what its controls act on, the input is named by its label followed by the row's, so that the same
 * field on two cards (each tool's gateway address) is told apart; elsewhere by its label alone.
 */
export function InputRow({ label, inputId, input, below, children, ...rest }: InputRowProps) {
  const row = useActsOn();
  const naming: InputNaming = { id: inputId, "aria-labelledby": row === null ? undefined : `${labelIdOf(inputId)} ${row}` };
  return (
    <div className="value-field" {...rest}>
      {/* The web view reads no name off a label element named by the input's aria-labelledby: its text is. */}
      <label htmlFor={inputId} className="value-field__label">
        <span id={labelIdOf(inputId)}>{label}</span>
      </label>
      <div className="value-field__row">
        {input(naming)}
        {children}
      </div>
      {below}
    </div>
  );
}
