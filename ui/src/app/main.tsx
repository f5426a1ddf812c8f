import { createRoot } from "react-dom/client";
import "../i18n";
import "../styles/index.css";
import { AppRoot } from "./AppRoot";

const root = document.getElementById("root");
if (!root) throw new Error("#root element missing in index.html");
createRoot(root).render(<AppRoot />);
