import { ScreenPlaceholder } from "../../app/ScreenPlaceholder";

/** The verify step's screen (its own chunk, loaded when the step is first shown). */
export function VerifyStep() {
  return <ScreenPlaceholder step="verify" />;
}
