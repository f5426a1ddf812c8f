import { ScreenPlaceholder } from "../../app/ScreenPlaceholder";

/** The done step's screen (its own chunk, loaded when the step is first shown). */
export function DoneStep() {
  return <ScreenPlaceholder step="done" />;
}
