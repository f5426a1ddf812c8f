/**
 * Where the keyboard focus goes when the control that has it is taken out of the page or
 * disabled. The view drops such a focus to the page's body, where the focus ring is gone, the next
 * Tab starts again at the header and a screen reader loses its place. Installed once for the page,
 * the keeper keeps it where the user is instead: in the control's group (the card or row it stands
 * in), on the control drawn anew, else on the message of the state the group shows now (its
 * outcome, failure, warning or what it is about to do), else on the group itself. That stands in for
 * the control while the group's work goes on: once the work brings the group a new state, the
 * focus goes to the control drawn anew, else to the new state's message. Outside a group the focus
 * goes to the nearest control of the same part of the page (a dialog, the main area, the help
 * panel, the step list, the header). A control that was only disabled takes the focus back once it
 * is enabled again. Nothing of this happens once the user has moved the focus elsewhere or acted
 * from where it is.
 *
 * In a group the keeper never hands the focus by itself to another control than the one that had
 * it: what a group's new state offers may reverse what the user just did (Undo skip after Skip) or
 * commit a step the user has not looked at yet (Confirm and run after Prepare), so one more press
 * of the key would do that unasked. The message takes the focus, lent a tab index while it holds
 * it, and Tab goes on from there to the state's controls. Nowhere does the keeper give the focus to
 * a control that opens something outside the window (a browser, a downloaded file, a system page),
 * runs an installer or needs administrator rights.
 *
 * Dialogs and panels that give the focus back when they close use `controlWithFocus` and
 * `returnFocusTo`, with `holdPlace` while they are open, so that a control that went away in the
 * meantime still has a neighbour to hand the focus to, and `passReturnsOn` when they close, so
 * that a control of theirs asked for it later (the opener of help opened from a dialog) hands it to
 * where they gave it back.
 */
import { focusFromPage } from "./onePress";

/** What the keyboard reaches with Tab. */
export const TABBABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** An open dialog. */
export const DIALOG = '[aria-modal="true"]';

/** The parts of the page a lost focus stays in. */
export const REGION = `${DIALOG}, [data-focus-region]`;

/** What stays usable beside an open dialog (the help panel opened from it): Tab reaches it too. */
export const BESIDE_DIALOG = "[data-beside-dialog]";

/** A card or row whose controls' work keeps the focus inside it. */
const GROUP = "[data-focus-group]";

/** A control that opens something outside the window, runs an installer or needs administrator rights. */
export const OPENS_OUTSIDE = "[data-opens-outside]";

/**
 * A message that tells a state: its outcome, a failure, a warning, or the line that says what the
 * state is about to do (`data-state-message`).
 */
const MESSAGE = '.callout[role="alert"], .callout[role="status"], [data-state-message]';

/** Where a control stood when it was taken out of the page. */
interface Place {
  parent: Node;
  previous: Node | null;
  next: Node | null;
}

/** Whether the element is in the page and may take the focus (one not drawn still refuses it). */
function usable(element: HTMLElement): boolean {
  return element.isConnected && !element.matches(":disabled") && element.closest("[inert], [hidden]") === null;
}

/** Whether the control can be pressed now: a busy one that only keeps its focus cannot. */
const pressable = (element: HTMLElement) => usable(element) && element.getAttribute("aria-disabled") !== "true";

/** Whether the page may give the control the focus by itself: it acts inside the window. */
const givable = (element: HTMLElement) => !element.matches(OPENS_OUTSIDE);

/** Whether the element is drawn: not hidden, inert or out of the layout. */
function drawn(element: HTMLElement): boolean {
  if (element.closest("[hidden], [inert]") !== null) return false;
  return typeof element.checkVisibility !== "function" || element.checkVisibility();
}

/** The elements Tab reaches inside `root`, in document order. */
export function tabbables(root: Element): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(TABBABLE)).filter((el) => el !== root && el.tabIndex >= 0 && drawn(el));
}

const elementOf = (node: Node) => (node instanceof Element ? node : node.parentElement);

/** What Tab goes round while `dialog` is open: the dialog, then what stands usable beside it. */
export function dialogParts(dialog: Element): Element[] {
  return [dialog, ...document.querySelectorAll(BESIDE_DIALOG)];
}

/** Whether the node is inside `dialog` or what stands usable beside it. */
export function withDialog(dialog: Element, node: Node): boolean {
  return dialog.contains(node) || elementOf(node)?.closest(BESIDE_DIALOG) != null;
}

/** Focuses the first of the elements that takes the focus; answers it. */
function focusFirst(candidates: Iterable<HTMLElement>): HTMLElement | null {
  for (const candidate of candidates) {
    if (!usable(candidate)) continue;
    focusFromPage(candidate, { preventScroll: true });
    if (document.activeElement === candidate) return candidate;
  }
  return null;
}

/** The group or, outside any, the part of the page a node stands in. */
function scopeOf(node: Node): Element {
  return elementOf(node)?.closest(`${GROUP}, ${REGION}`) ?? document.body;
}

/** What tells a control from the others of its group, also once it is drawn anew. */
const nameOf = (control: HTMLElement) => control.getAttribute("data-testid") ?? control.textContent?.trim() ?? "";

/** The messages a group shows, failures and warnings first. */
function messagesOf(group: Element): HTMLElement[] {
  const shown = Array.from(group.querySelectorAll<HTMLElement>(MESSAGE)).filter(drawn);
  return [...shown.filter((m) => m.getAttribute("role") === "alert"), ...shown.filter((m) => m.getAttribute("role") !== "alert")];
}

const follows = (anchor: Node, node: Node) =>
  !anchor.contains(node) && (anchor.compareDocumentPosition(node) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
const precedes = (anchor: Node, node: Node) =>
  !node.contains(anchor) && (anchor.compareDocumentPosition(node) & Node.DOCUMENT_POSITION_PRECEDING) !== 0;

/** The controls nearest to a point of a scope: those after it, then those before it, nearest first. */
function nearest(scope: Element, after: (node: Node) => boolean, before: (node: Node) => boolean): HTMLElement[] {
  const candidates = tabbables(scope);
  return [...candidates.filter(after), ...candidates.filter(before).reverse()];
}

/** How to tell the controls after a point of the page from those before it. */
interface Sides {
  after: (node: Node) => boolean;
  before: (node: Node) => boolean;
}

/** The sides of a control still in the page (a disabled one). */
const sidesOf = (element: HTMLElement): Sides => ({
  after: (node) => follows(element, node),
  before: (node) => precedes(element, node),
});

/** The sides of the place a control was taken out at: what stands there now comes first. */
function sidesAt({ parent, previous, next }: Place): Sides {
  if (previous !== null && previous.parentNode === parent) {
    return { after: (node) => follows(previous, node), before: (node) => !follows(previous, node) };
  }
  if (next !== null && next.parentNode === parent) {
    return { after: (node) => next === node || next.contains(node) || follows(next, node), before: (node) => precedes(next, node) };
  }
  return { after: (node) => parent.contains(node) || follows(parent, node), before: (node) => precedes(parent, node) };
}

class FocusKeeper {
  /** The control that has the focus, or had it last while the window's focus is elsewhere. */
  private current: HTMLElement | null = null;
  /** A disabled control whose focus went to `neighbour`: it takes it back once enabled. */
  private pending: { control: HTMLElement; neighbour: HTMLElement } | null = null;
  /**
   * A group whose control went away with the focus, that control's name, what holds the focus for
   * it (a control of the group, or the group itself) and the controls the group had then: once the
   * group's work brings another, the focus moves on (see `handOverFromStandIn`).
   */
  private standIn: { group: HTMLElement; name: string; holder: HTMLElement; had: Set<HTMLElement> } | null = null;
  /** A group or message lent a tab index only to hold the focus: it goes once the focus is elsewhere. */
  private madeFocusable: HTMLElement | null = null;
  private readonly held = new Map<HTMLElement, number>();
  private readonly places = new WeakMap<HTMLElement, Place>();
  /** A dialog or panel gone from the page, and the control it gave the focus back to. */
  private readonly passedOn = new WeakMap<Element, HTMLElement>();
  private readonly observer = new MutationObserver((records) => this.changed(records));

  install(): () => void {
    document.addEventListener("focusin", this.onFocusIn, true);
    document.addEventListener("focusout", this.onFocusOut, true);
    document.addEventListener("keydown", this.onUserAction, true);
    document.addEventListener("pointerdown", this.onUserAction, true);
    this.observer.observe(document.body, {
      subtree: true,
      childList: true,
      attributes: true,
      attributeFilter: ["disabled", "hidden", "inert", "aria-disabled"],
    });
    const active = document.activeElement;
    if (active instanceof HTMLElement && active !== document.body) this.current = active;
    return () => {
      document.removeEventListener("focusin", this.onFocusIn, true);
      document.removeEventListener("focusout", this.onFocusOut, true);
      document.removeEventListener("keydown", this.onUserAction, true);
      document.removeEventListener("pointerdown", this.onUserAction, true);
      this.observer.disconnect();
      this.current = null;
      this.pending = null;
      this.standIn = null;
    };
  }

  controlWithFocus(): HTMLElement | null {
    const active = document.activeElement;
    if (this.pending && active === this.pending.neighbour) return this.pending.control;
    if (active instanceof HTMLElement && active !== document.body) return active;
    return this.current;
  }

  returnFocusTo(control: HTMLElement | null) {
    if (control === null || focusFirst([control])) return;
    if (control.isConnected) {
      this.moveAway(control);
      return;
    }
    const successor = this.successorOf(control);
    if (successor !== null) this.returnFocusTo(successor);
    else this.focusAt(this.places.get(control), nameOf(control));
  }

  holdPlace(control: HTMLElement | null): () => void {
    if (control === null) return () => {};
    this.held.set(control, (this.held.get(control) ?? 0) + 1);
    return () => {
      const count = (this.held.get(control) ?? 1) - 1;
      if (count > 0) this.held.set(control, count);
      else this.held.delete(control);
    };
  }

  holdFocusOn(element: HTMLElement) {
    this.lendFocus(element);
  }

  passReturnsOn(container: Element, to: HTMLElement | null) {
    if (to !== null) this.passedOn.set(container, to);
  }

  /** Where a control of a dialog or panel that has gone gave the focus back to. */
  private successorOf(control: HTMLElement): HTMLElement | null {
    for (let node: Element | null = control; node !== null; node = node.parentElement) {
      const to = this.passedOn.get(node);
      if (to !== undefined) return to;
    }
    return null;
  }

  private readonly onFocusIn = (event: FocusEvent) => {
    const target = event.target;
    if (!(target instanceof HTMLElement) || target === document.body) return;
    this.current = target;
    if (this.madeFocusable !== null && target !== this.madeFocusable) {
      this.madeFocusable.removeAttribute("tabindex");
      this.madeFocusable = null;
    }
    if (target !== this.standIn?.holder) this.standIn = null;
    if (this.pending && target !== this.pending.neighbour && target !== this.pending.control) this.pending = null;
  };

  // What the user does from the control holding the focus is theirs: it stays where they put it,
  // and a control disabled meanwhile does not take it back.
  private readonly onUserAction = () => {
    this.standIn = null;
    this.pending = null;
  };

  // The view may drop the focus of a disabled control with a focusout and nothing else. A focus on
  // its way to another element is no focus lost: the control it leaves may be disabled as it goes
  // (a busy button the user moved on from), before the focus has arrived.
  private readonly onFocusOut = (event: FocusEvent) => {
    if (event.relatedTarget instanceof HTMLElement) this.current = event.relatedTarget;
    else if (event.relatedTarget === null) queueMicrotask(() => this.keep());
  };

  private changed(records: MutationRecord[]) {
    // A focus given while the window had none comes without a focusin.
    const active = document.activeElement;
    if (active instanceof HTMLElement && active !== document.body && active !== this.current) this.current = active;
    this.notePlaces(records);
    this.keep();
    this.giveBack();
    this.handOverFromStandIn();
  }

  /** Notes where each watched control was taken out, or the ancestor it went with. */
  private notePlaces(records: MutationRecord[]) {
    const watched = [...this.held.keys()];
    if (this.current) watched.push(this.current);
    for (const record of records) {
      for (const removed of record.removedNodes) {
        for (const control of watched) {
          const place = this.places.get(control);
          const wentWith = removed.contains(control) || (place !== undefined && !place.parent.isConnected && removed.contains(place.parent));
          if (wentWith) this.places.set(control, { parent: record.target, previous: record.previousSibling, next: record.nextSibling });
        }
      }
    }
  }

  /** Hands the focus on when its control can no longer hold it. */
  private keep() {
    const control = this.current;
    if (control === null) return;
    const active = document.activeElement;
    const onNothing = active === null || active === document.body;
    if (!onNothing && active !== control) return;
    if (usable(control)) {
      // The user put the focus on nothing (a press beside every control): it stays there.
      if (onNothing) this.current = null;
      return;
    }
    if (control.isConnected) {
      this.moveAway(control);
      return;
    }
    this.current = null;
    // A control standing in for one that went, going in its turn, hands the focus on for that one.
    const standIn = this.standIn?.holder === control ? this.standIn : null;
    this.focusAt(this.places.get(control), standIn?.name ?? nameOf(control));
  }

  /** Focuses what stands nearest to a control that is disabled; it takes the focus back later. */
  private moveAway(control: HTMLElement) {
    const neighbour = this.focusInScope(scopeOf(control), sidesOf(control), nameOf(control));
    if (neighbour !== null) this.pending = { control, neighbour };
  }

  /** Focuses what stands nearest to where a control was taken out of the page. */
  private focusAt(place: Place | undefined, name: string) {
    if (place === undefined || !place.parent.isConnected) return;
    this.focusInScope(scopeOf(place.parent), sidesAt(place), name);
  }

  /**
   * In a group: the control that went, drawn anew; else the message of the state the group shows
   * now; else the group itself. What takes the focus then stands in for the control that went,
   * until the group's work brings more. In a part of the page: the nearest control, else the part's
   * own target for the focus (a heading that takes it). Never a control that opens something
   * outside. Answers what has the focus.
   */
  private focusInScope(scope: Element, { after, before }: Sides, name: string): HTMLElement | null {
    const near = nearest(scope, after, before).filter(givable);
    if (!(scope instanceof HTMLElement) || !scope.matches(GROUP)) {
      return focusFirst([...near, ...scope.querySelectorAll<HTMLElement>('[tabindex="-1"]')]);
    }
    const same = near.filter((control) => pressable(control) && nameOf(control) === name);
    const holder = focusFirst(same) ?? this.focusMessage(messagesOf(scope)) ?? this.lendFocus(scope);
    if (holder !== null) this.standIn = { group: scope, name, holder, had: new Set(tabbables(scope).filter(pressable)) };
    return holder;
  }

  /** Has an element that is no control hold the focus (a group that offers none, a message). */
  private lendFocus(element: HTMLElement): HTMLElement | null {
    if (!element.hasAttribute("tabindex")) {
      this.madeFocusable?.removeAttribute("tabindex");
      element.setAttribute("tabindex", "-1");
      this.madeFocusable = element;
    }
    return focusFirst([element]);
  }

  /** Focuses the first of the messages that takes the focus. */
  private focusMessage(messages: readonly HTMLElement[]): HTMLElement | null {
    for (const message of messages) {
      const holder = this.lendFocus(message);
      if (holder !== null) return holder;
    }
    return null;
  }

  /**
   * Once a group's work brings a control, the focus held for it goes to the control that went, drawn
   * anew (a row's Re-check once the check has run), else to the new state's message; with neither
   * it stays where it is, and Tab goes on from there.
   */
  private handOverFromStandIn() {
    const standIn = this.standIn;
    if (standIn === null || this.pending !== null) return;
    const { group, name, holder, had } = standIn;
    if (document.activeElement !== holder || !group.isConnected) {
      this.standIn = null;
      return;
    }
    const brought = tabbables(group).filter((control) => pressable(control) && !had.has(control));
    if (brought.length === 0) return;
    this.standIn = null;
    const same = brought.filter((control) => givable(control) && nameOf(control) === name);
    if (focusFirst(same) === null) this.focusMessage(messagesOf(group).filter((message) => message !== holder));
  }

  /** A disabled control takes its focus back once it can, unless the user has moved it. */
  private giveBack() {
    const pending = this.pending;
    if (pending === null) return;
    if (!pending.control.isConnected) {
      this.pending = null;
      return;
    }
    if (!usable(pending.control)) return;
    const active = document.activeElement;
    this.pending = null;
    if (active === pending.neighbour || active === null || active === document.body) focusFromPage(pending.control, { preventScroll: true });
  }
}

let keeper: FocusKeeper | null = null;

/** Starts keeping the page's focus; answers how to stop. */
export function installFocusKeeper(): () => void {
  const own = new FocusKeeper();
  keeper = own;
  const uninstall = own.install();
  return () => {
    uninstall();
    if (keeper === own) keeper = null;
  };
}

/**
 * The control the user is on: the one with the focus, the disabled one whose focus is held by its
 * neighbour until it is enabled, or the one that had it last when the focus is on nothing.
 */
export function controlWithFocus(): HTMLElement | null {
  if (keeper) return keeper.controlWithFocus();
  const active = document.activeElement;
  return active instanceof HTMLElement && active !== document.body ? active : null;
}

/**
 * Gives the focus back to a control: at once when it can take it; a disabled one takes it once it
 * is enabled again (its neighbour holds it meanwhile); one taken out of the page hands it to where
 * its dialog or panel gave the focus back, else to its nearest neighbour.
 */
export function returnFocusTo(control: HTMLElement | null) {
  if (keeper) keeper.returnFocusTo(control);
  else if (control) focusFirst([control]);
}

/**
 * Has an element that is no control (a state's message, a value shown) hold the focus, lent a tab
 * index until the focus moves on.
 */
export function holdFocusOn(element: HTMLElement | null) {
  if (element === null) return;
  if (keeper) keeper.holdFocusOn(element);
  else {
    if (!element.hasAttribute("tabindex")) element.setAttribute("tabindex", "-1");
    focusFromPage(element);
  }
}

/** Notes where the control stands while it is held (until the answered release is called). */
export function holdPlace(control: HTMLElement | null): () => void {
  return keeper ? keeper.holdPlace(control) : () => {};
}

/**
 * Notes, as a dialog or panel leaves the page, the control it gave the focus back to: one of its
 * own controls asked for the focus later (the opener of help opened from it) hands it there.
 */
export function passReturnsOn(container: Element | null, to: HTMLElement | null) {
  if (keeper && container) keeper.passReturnsOn(container, to);
}
