// The page's first screen as the window shows it before the application information arrives: the
// shell around the welcome step, in the start language. Rendered to markup by prerender.mjs.
import { renderToStaticMarkup } from "react-dom/server";
import "../src/i18n";
import { AppRoot } from "../src/app/AppRoot";

// The server renderer adds a preload hint for each image; the window's own rendering has none.
export const firstScreenMarkup = (): string =>
  renderToStaticMarkup(<AppRoot />).replace(/<link rel="preload"[^>]*>/g, "");
