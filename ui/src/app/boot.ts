// The page's entry script. The entry page already shows the first screen (written into it when the
// page is built) and its style sheet comes with this script, so the window can paint that screen
// as soon as the document is in. The application itself, fetched alongside this script, starts
// once that frame has been painted, draws the same screen over it and takes over.
import "../styles/index.css";
import { afterPaint } from "../components/afterPaint";

afterPaint(() => void import("./main"));
