import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import "../i18n";
import { AppRoot } from "./AppRoot";
import { loadBothLanguages, prefetchWhenIdle } from "./prefetch";
import { laterScreenLoads } from "./StepRouter";

const root = document.getElementById("root");
if (!root) throw new Error("#root element missing in index.html");
// The first screen is drawn while this script runs, in place of the entry page's static copy of it,
// and its start-up calls go out in the same turn.
const app = createRoot(root);
flushSync(() => app.render(<AppRoot />));
delete root.dataset.firstScreen;
// The later steps and the other language arrive while the page is idle after its first paint, so
// neither a first visit of a step nor a language switch waits for a fetch.
void prefetchWhenIdle([...laterScreenLoads, loadBothLanguages]);
