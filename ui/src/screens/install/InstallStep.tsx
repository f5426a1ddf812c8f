import { ScreenPlaceholder } from "../../app/ScreenPlaceholder";

/** The install step's screen (its own chunk, loaded when the step is first shown). */
export function InstallStep() {
  return <ScreenPlaceholder step="install" />;
}
