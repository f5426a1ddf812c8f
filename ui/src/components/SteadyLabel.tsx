export interface SteadyLabelProps {
  /** Every label the control can show. */
  labels: readonly string[];
  /** The one shown now, one of `labels`. */
  shown: string;
}

/**
 * A control's label that takes the room of the widest of its labels whichever is shown, so that the
 * control keeps its width (and what stands beside it its place) when the label changes. The others
 * are laid in the same place, invisible and hidden from screen readers.
 */
export function SteadyLabel({ labels, shown }: SteadyLabelProps) {
  return (
    <span className="steady-label">
      {labels.map((label, index) =>
        label === shown ? (
          <span key={index}>{label}</span>
        ) : (
          <span key={index} className="steady-label__spare" aria-hidden="true">
            {label}
          </span>
        ),
      )}
    </span>
  );
}
