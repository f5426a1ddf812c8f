/**
 * What the controls of a row act on, for assistive technology. Rows that repeat one control (a
 * "Copy" beside every value, "Show details" on every check) give each copy of it the same visible
 * text; a row names itself here (the id of the element that shows its label), and every `Button`
 * inside it is named by its own text followed by that label ("Copy" + "Gateway address"). The
 * visible texts stay as they are.
 */
import { createContext, useContext } from "react";

export const ActsOn = createContext<string | null>(null);

/** The id of the label of the row the control stands in, if the row names one. */
export const useActsOn = (): string | null => useContext(ActsOn);
