import { computeAccessibleName } from "dom-accessibility-api";

/** What the keyboard reaches: every control a name is asked of. */
const CONTROLS = 'a[href], button, input:not([type="hidden"]), select, textarea, summary, [role="button"], [role="tab"], [role="radio"], [role="checkbox"], [role="switch"], [tabindex]:not([tabindex="-1"])';

/** Text the eye reads: not text kept for assistive technology alone, nor a label holding another's room. */
function shownText(element: Element): string {
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  const pieces: string[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    if (parent?.closest('.visually-hidden, [aria-hidden="true"], [hidden], .steady-label__spare') != null) continue;
    pieces.push(node.nodeValue ?? "");
  }
  return pieces.join(" ").replace(/\s+/g, " ").trim();
}

/** What a control shows as its own label: a button's text, else the text of its label element. */
function ownLabel(control: Element): string {
  if (control.matches('button, a[href], summary, [role="button"], [role="tab"]')) return shownText(control);
  const label = (control as HTMLInputElement).labels?.[0];
  return label ? shownText(label) : "";
}

const bare = (text: string) => text.replace(/\s+/g, "");

/**
 * The faults of the names of the controls in `root`: a control that names itself (the web view names
 * such a control by its tooltip), a name that does not begin with the text the control shows (what
 * a voice-control user says), and a tooltip taken for the name of a control that shows a text.
 */
export function controlNameFaults(root: ParentNode = document.body): string[] {
  const faults: string[] = [];
  for (const control of root.querySelectorAll(CONTROLS)) {
    if (control.closest("[hidden], [inert]")) continue;
    const what = `${control.tagName.toLowerCase()}${control.getAttribute("data-testid") ? `[${control.getAttribute("data-testid")}]` : ""}`;
    const labelledBy = control.getAttribute("aria-labelledby")?.split(/\s+/) ?? [];
    if (control.id !== "" && labelledBy.includes(control.id)) faults.push(`${what} is named by itself, and so by its tooltip`);
    for (const id of labelledBy) {
      const part = document.getElementById(id);
      if (part !== null && part !== control && part.contains(control)) faults.push(`${what} is named by what holds it`);
    }
    const shown = ownLabel(control);
    if (shown === "") continue;
    const name = computeAccessibleName(control);
    const title = control.getAttribute("title");
    if (!bare(name).startsWith(bare(shown))) faults.push(`${what} shows "${shown}" and is named "${name}"`);
    else if (title !== null && name === title && bare(title) !== bare(shown)) faults.push(`${what} is named by its tooltip "${title}"`);
  }
  return faults;
}
