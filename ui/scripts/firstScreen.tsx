// The page's first screen as the window shows it before the application information arrives: the
// shell around the welcome step, in the start language. Rendered to markup by first-screen.mjs.
import { renderToStaticMarkup } from "react-dom/server";
import "../src/i18n";
import { AppRoot } from "../src/app/AppRoot";

export const firstScreenMarkup = (): string => renderToStaticMarkup(<AppRoot />);
