import type { ReactNode } from "react";
import { cx } from "./cx";

export interface SteadyLabelProps {
  /** Every label the control can show. */
  labels: readonly string[];
  /** The one shown now, one of `labels`; null while there is none yet, its room kept all the same. */
  shown: string | null;
  /** Lines that may wrap: a block as wide as its place, as tall as the tallest of the labels. */
  block?: boolean;
  /** Draws the shown label, where it needs more than its text (a part of it marked). */
  draw?: (label: string) => ReactNode;
  className?: string;
}

/**
 * A label that takes the room of the widest (or, as a block, the tallest) of its labels whichever is
 * shown, so that the control keeps its size (and what stands beside or below it its place) when the
 * label changes or first comes. The others are laid in the same place, invisible and hidden from
 * screen readers.
 */
export function SteadyLabel({ labels, shown, block = false, draw, className }: SteadyLabelProps) {
  const Part = block ? "div" : "span";
  return (
    <Part className={cx("steady-label", block && "steady-label--block", className)}>
      {labels.map((label, index) =>
        label === shown ? (
          <Part key={index}>{draw ? draw(label) : label}</Part>
        ) : (
          <Part key={index} className="steady-label__spare" aria-hidden="true">
            {label}
          </Part>
        ),
      )}
    </Part>
  );
}
