import { ScreenPlaceholder } from "../../app/ScreenPlaceholder";

/** The configure step's screen (its own chunk, loaded when the step is first shown). */
export function ConfigureStep() {
  return <ScreenPlaceholder step="configure" />;
}
