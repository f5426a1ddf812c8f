/**
 * What the controls of a row act on, for assistive technology. Rows that repeat one control (a
 * "Copy" beside every value, "Show details" on every check) give each copy of it the same visible
 * text; a row names itself here (the id of the element that shows its label), and every control
 * inside it that shows its own label (`Button`, `HelpLink`, `Checkbox`) is named by that text
 * followed by the row's label ("Copy" + "Gateway address"). The visible texts stay as they are.
 */
import { createContext, useContext, useId } from "react";

export const ActsOn = createContext<string | null>(null);

/** The id of the label of the row the control stands in, if the row names one. */
export const useActsOn = (): string | null => useContext(ActsOn);

/**
 * How a control that shows its own label is named in a row: `labelId` is the id to give the
 * element that holds the label the control shows, and `labelledBy` the control's
 * aria-labelledby, that label followed by the row's. The label is an element of its own, never
 * the control itself: the web view names a control that names itself by its tooltip. Outside a
 * row, or for a control named otherwise (`named`), both are undefined and the control is named
 * by what it shows; a tooltip stays its description.
 */
export function useNameInRow(named = false): { labelId: string | undefined; labelledBy: string | undefined } {
  const row = useActsOn();
  const labelId = useId();
  if (row === null || named) return { labelId: undefined, labelledBy: undefined };
  return { labelId, labelledBy: `${labelId} ${row}` };
}
