/**
 * Where the keyboard focus goes when the control that has it is taken out of the page or
 * disabled. The view drops such a focus to the page's body, where the focus ring is gone, the next
 * Tab starts again at the header and a screen reader loses its place. Installed once for the page,
 * the keeper hands it to the control's nearest neighbour instead: what took the control's place or
 * follows it, else what comes before it, in the same part of the page (a dialog, the main area,
 * the help panel, the step list, the header). A control that was only disabled takes the focus
 * back once it is enabled again, unless the user has moved it in the meantime.
 *
 * Dialogs and panels that give the focus back when they close use `controlWithFocus` and
 * `returnFocusTo`, with `holdPlace` while they are open, so that a control that went away in the
 * meantime still has a neighbour to hand the focus to.
 */

/** What the keyboard reaches with Tab. */
export const TABBABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** The parts of the page a lost focus stays in. */
const REGION = '[aria-modal="true"], [data-focus-region]';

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

/** The elements Tab reaches inside `root`, in document order. */
export function tabbables(root: Element): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(TABBABLE)).filter((el) => el !== root);
}

/** Focuses the first of the elements that takes the focus; answers it. */
function focusFirst(candidates: Iterable<HTMLElement>): HTMLElement | null {
  for (const candidate of candidates) {
    if (!usable(candidate)) continue;
    candidate.focus();
    if (document.activeElement === candidate) return candidate;
  }
  return null;
}

function regionOf(node: Node): Element {
  const element = node instanceof Element ? node : node.parentElement;
  return element?.closest(REGION) ?? document.body;
}

const follows = (anchor: Node, node: Node) =>
  !anchor.contains(node) && (anchor.compareDocumentPosition(node) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
const precedes = (anchor: Node, node: Node) =>
  !node.contains(anchor) && (anchor.compareDocumentPosition(node) & Node.DOCUMENT_POSITION_PRECEDING) !== 0;

/**
 * Focuses the control nearest to a point of the page: the first after it, else the nearest before
 * it, in the point's part of the page; else that part's own target for the focus (a heading that
 * takes it). Answers the control focused.
 */
function focusNearest(region: Element, after: (node: Node) => boolean, before: (node: Node) => boolean): HTMLElement | null {
  const candidates = tabbables(region);
  return focusFirst([
    ...candidates.filter(after),
    ...candidates.filter(before).reverse(),
    ...region.querySelectorAll<HTMLElement>('[tabindex="-1"]'),
  ]);
}

/** Focuses the neighbour of a control still in the page (a disabled one). */
function focusNeighbourOf(element: HTMLElement): HTMLElement | null {
  return focusNearest(regionOf(element), (node) => follows(element, node), (node) => precedes(element, node));
}

/** Focuses the neighbour of a control taken out of the page at `place`: what stands there now comes first. */
function focusNeighbourAt(place: Place | undefined): HTMLElement | null {
  if (place === undefined || !place.parent.isConnected) return null;
  const { parent, previous, next } = place;
  const region = regionOf(parent);
  if (previous !== null && previous.parentNode === parent) {
    return focusNearest(region, (node) => follows(previous, node), (node) => !follows(previous, node));
  }
  if (next !== null && next.parentNode === parent) {
    return focusNearest(region, (node) => next === node || next.contains(node) || follows(next, node), (node) => precedes(next, node));
  }
  return focusNearest(region, (node) => parent.contains(node) || follows(parent, node), (node) => precedes(parent, node));
}

class FocusKeeper {
  /** The control that has the focus, or had it last while the window's focus is elsewhere. */
  private current: HTMLElement | null = null;
  /** A disabled control whose focus went to `neighbour`: it takes it back once enabled. */
  private pending: { control: HTMLElement; neighbour: HTMLElement } | null = null;
  private readonly held = new Map<HTMLElement, number>();
  private readonly places = new WeakMap<HTMLElement, Place>();
  private readonly observer = new MutationObserver((records) => this.changed(records));

  install(): () => void {
    document.addEventListener("focusin", this.onFocusIn, true);
    document.addEventListener("focusout", this.onFocusOut, true);
    this.observer.observe(document.body, {
      subtree: true,
      childList: true,
      attributes: true,
      attributeFilter: ["disabled", "hidden", "inert"],
    });
    const active = document.activeElement;
    if (active instanceof HTMLElement && active !== document.body) this.current = active;
    return () => {
      document.removeEventListener("focusin", this.onFocusIn, true);
      document.removeEventListener("focusout", this.onFocusOut, true);
      this.observer.disconnect();
      this.current = null;
      this.pending = null;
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
    if (control.isConnected) this.moveAway(control);
    else focusNeighbourAt(this.places.get(control));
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

  private readonly onFocusIn = (event: FocusEvent) => {
    const target = event.target;
    if (!(target instanceof HTMLElement) || target === document.body) return;
    this.current = target;
    if (this.pending && target !== this.pending.neighbour && target !== this.pending.control) this.pending = null;
  };

  // The view may drop the focus of a disabled control with a focusout and nothing else.
  private readonly onFocusOut = (event: FocusEvent) => {
    if (event.relatedTarget === null) queueMicrotask(() => this.keep());
  };

  private changed(records: MutationRecord[]) {
    // A focus given while the window had none comes without a focusin.
    const active = document.activeElement;
    if (active instanceof HTMLElement && active !== document.body && active !== this.current) this.current = active;
    this.notePlaces(records);
    this.keep();
    this.giveBack();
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
    focusNeighbourAt(this.places.get(control));
  }

  private moveAway(control: HTMLElement) {
    const neighbour = focusNeighbourOf(control);
    if (neighbour !== null) this.pending = { control, neighbour };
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
    if (active === pending.neighbour || active === null || active === document.body) pending.control.focus();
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
 * is enabled again (its neighbour holds it meanwhile); one taken out of the page hands it to its
 * nearest neighbour.
 */
export function returnFocusTo(control: HTMLElement | null) {
  if (keeper) keeper.returnFocusTo(control);
  else if (control) focusFirst([control]);
}

/** Notes where the control stands while it is held (until the answered release is called). */
export function holdPlace(control: HTMLElement | null): () => void {
  return keeper ? keeper.holdPlace(control) : () => {};
}
