/**
 * One press, one action. A key or the pointer's button is often pressed twice in a row: a double
 * click, a key tapped twice in quick succession, a key held until it repeats. The second half of
 * such a press acts only on what the first half acted on, and only while that is still there: by
 * the time it comes the first half may have closed a dialog, folded a card so that the next one
 * slid under the pointer, or had the page hand the focus to what its new state shows. What is
 * under the second half then is not what the user aimed at, and every event of that half (the
 * press, its release, the click it would make) is swallowed, until its key or button is let go. A
 * click whose press began on another control than the one it is let go on is swallowed as well.
 * A control that opens something outside the window, runs an installer or needs administrator
 * rights takes only the first half: whatever it opens opens once per press. A held key acts once,
 * as a tap of it does, but in a text, where a held key types.
 *
 * Two presses of the same key are halves of one when the second follows the first within the
 * time of a double press, by the times the system gave the key presses, with no other key or
 * press of the pointer between them; two clicks are when the system counts them as a double
 * click.
 */
import { keyName } from "./keyName";

/** The longest time between the two halves of a double press of a key, as the double-click time of the system. */
export const DOUBLE_PRESS_MS = 500;

/**
 * The keys that press what has the focus. Escape only closes what is open; a second one closes the
 * next thing, as one pressed twice to get out means.
 */
const ACTING_KEYS = new Set(["Enter", " "]);

/** Keys that only change what another key does. */
const MODIFIERS = new Set(["Shift", "Control", "Alt", "AltGraph", "Meta", "OS", "CapsLock", "Fn"]);

/** A control that opens something outside the window (see `Button`'s `opensOutside`). */
const OPENS_OUTSIDE = "[data-opens-outside]";

/** What a press acts on: the control an event's target stands in. */
const CONTROL =
  'button, a[href], input, select, textarea, label, summary, [role="button"], [role="tab"], [role="radio"], [role="checkbox"], [role="switch"], [tabindex]';

/** Where a held key types rather than presses. */
const TYPES_TEXT =
  'textarea, [contenteditable]:not([contenteditable="false"]), input:not([type]), input:is([type="text"], [type="password"], [type="search"], [type="url"], [type="email"], [type="tel"], [type="number"])';

const controlOf = (target: EventTarget | null): Element | null =>
  target instanceof Element ? (target.closest(CONTROL) ?? target) : null;

const opensOutside = (control: Element | null) => control?.matches(OPENS_OUTSIDE) === true;

/** The first half of a press of a key: the key, what it acted on, and when its last half came. */
interface KeyPress {
  key: string;
  target: Element | null;
  at: number;
}

class PressGuard {
  private keyPress: KeyPress | null = null;
  /** Where the page put the focus since the first half of the last press of a key. */
  private pageFocus: Element | null = null;
  /** The keys (by their place) whose press is swallowed until they are let go. */
  private readonly swallowedKeys = new Set<string>();
  /** The keys (by their place) held until they repeat: their repeats are swallowed, their release is not. */
  private readonly heldKeys = new Set<string>();
  /** The control the first half of the last click pressed on. */
  private firstClick: Element | null = null;
  /** The control the pointer's button went down on, while it is held. */
  private pressedOn: Element | null = null;
  /** The current press of the pointer's button is swallowed until it is let go. */
  private swallowingPointer = false;
  /** The press of the pointer's button was weighed as its pointer went down, before its mouse's events. */
  private weighed = false;

  install(): () => void {
    const listeners: [string, (event: never) => void][] = [
      ["keydown", this.onKeyDown],
      ["keypress", this.onKeyOther],
      ["keyup", this.onKeyUp],
      ["pointerdown", this.onPointerDown],
      ["mousedown", this.onMouseDown],
      ["pointerup", this.onPointerRelease],
      ["mouseup", this.onPointerRelease],
      ["click", this.onClick],
      ["dblclick", this.onPointerRelease],
      ["auxclick", this.onPointerRelease],
    ];
    // Installed before the page's other listeners, which all listen on the document or below it.
    for (const [type, listener] of listeners) document.addEventListener(type, listener as EventListener, true);
    return () => {
      for (const [type, listener] of listeners) document.removeEventListener(type, listener as EventListener, true);
    };
  }

  notePageFocus(element: Element) {
    this.pageFocus = element;
  }

  private readonly onKeyDown = (event: KeyboardEvent) => {
    const key = keyName(event);
    const code = event.code || key;
    if (this.swallowedKeys.has(code)) {
      swallow(event);
      return;
    }
    if (MODIFIERS.has(key)) return;
    if (!ACTING_KEYS.has(key)) {
      this.keyPress = null;
      return;
    }
    const target = event.target instanceof Element ? event.target : null;
    if (event.repeat) {
      this.onRepeat(event, key, code, target);
      return;
    }
    const first = this.keyPress;
    const continues = first !== null && first.key === key && event.timeStamp - first.at <= DOUBLE_PRESS_MS;
    if (!continues) {
      this.keyPress = { key, target, at: event.timeStamp };
      this.pageFocus = null;
      return;
    }
    first.at = event.timeStamp;
    const sameTarget = target === first.target;
    // What the page put under the key since the first half is not what the user aimed at; what the
    // user moved the focus to themselves (a script acting as the user) is.
    const movedByPage = !sameTarget && target !== null && target === this.pageFocus;
    if (movedByPage || (sameTarget && opensOutside(controlOf(target)))) {
      this.swallowedKeys.add(code);
      swallow(event);
      return;
    }
    if (!sameTarget) {
      this.keyPress = { key, target, at: event.timeStamp };
      this.pageFocus = null;
    }
  };

  /**
   * A key held until it repeats presses once, as a tap does: Return on its first press, Space on its
   * release, which goes through while the key stands on what it was pressed on. Its repeats press
   * nothing; once the focus has moved from what it was pressed on, its release is swallowed too. In
   * a text, a held key types.
   */
  private onRepeat(event: KeyboardEvent, key: string, code: string, target: Element | null) {
    const first = this.keyPress?.key === key ? this.keyPress : null;
    if (first !== null) first.at = event.timeStamp;
    const moved = first !== null && target !== first.target;
    if (!moved && target?.closest(TYPES_TEXT) != null) return;
    (moved ? this.swallowedKeys : this.heldKeys).add(code);
    swallow(event);
  }

  private readonly onKeyOther = (event: KeyboardEvent) => {
    const code = event.code || keyName(event);
    if (this.swallowedKeys.has(code) || this.heldKeys.has(code)) swallow(event);
  };

  private readonly onKeyUp = (event: KeyboardEvent) => {
    const code = event.code || keyName(event);
    this.heldKeys.delete(code);
    if (!this.swallowedKeys.delete(code)) return;
    swallow(event);
  };

  // The pointer goes down before the mouse's events of the same press: the press is weighed then,
  // so that no listener of the page hears of a press that is swallowed. The mouse's press (whose
  // default moves the focus) is swallowed in its turn.
  private readonly onPointerDown = (event: PointerEvent) => {
    if (event.button !== 0) return;
    this.weigh(event);
    this.weighed = true;
    if (this.swallowingPointer) event.stopImmediatePropagation();
  };

  private readonly onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0) return;
    if (!this.weighed) this.weigh(event);
    this.weighed = false;
    if (this.swallowingPointer) swallow(event);
  };

  /** Whether the press of the pointer's button that begins with `event` continues one that acted elsewhere. */
  private weigh(event: MouseEvent) {
    this.keyPress = null;
    const control = controlOf(event.target);
    this.pressedOn = control;
    if (event.detail <= 1) {
      this.firstClick = control;
      this.swallowingPointer = false;
      return;
    }
    const first = this.firstClick;
    this.swallowingPointer = first === null || !first.isConnected || control !== first || opensOutside(control);
  }

  private readonly onPointerRelease = (event: MouseEvent) => {
    if (this.swallowingPointer && event.button === 0) swallow(event);
  };

  // A click the keyboard made (no count of presses) belongs to its key's press.
  private readonly onClick = (event: MouseEvent) => {
    if (event.detail < 1 || event.button !== 0) return;
    const pressedOn = this.pressedOn;
    this.pressedOn = null;
    if (this.swallowingPointer || (pressedOn !== null && controlOf(event.target) !== pressedOn)) swallow(event);
  };
}

function swallow(event: Event) {
  event.preventDefault();
  event.stopImmediatePropagation();
}

let guard: PressGuard | null = null;

/** Starts keeping every press to one action; answers how to stop. */
export function installOnePress(): () => void {
  const own = new PressGuard();
  guard = own;
  const uninstall = own.install();
  return () => {
    uninstall();
    if (guard === own) guard = null;
  };
}

/**
 * Moves the keyboard focus as the page does by itself (to a dialog, to a state's message, back to
 * where a dialog was opened from): the second half of a key's double press that finds the focus
 * there acts on nothing.
 */
export function focusFromPage(element: HTMLElement | null, options?: FocusOptions) {
  if (element === null) return;
  element.focus(options);
  if (document.activeElement === element) guard?.notePageFocus(element);
}
