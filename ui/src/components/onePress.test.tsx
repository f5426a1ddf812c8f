import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Button } from "./Button";
import { DOUBLE_PRESS_MS, focusFromPage, installOnePress } from "./onePress";

let uninstall: () => void = () => {};
beforeEach(() => {
  uninstall = installOnePress();
});
afterEach(() => uninstall());

const button = (name: string) => screen.getByText(name).closest("button")!;

/** A key event of `key` at the time `at` of the system, as the view sends it; answers whether it reached the target. */
function key(target: Element, type: "keydown" | "keypress" | "keyup", name: string, at: number, repeat = false): boolean {
  const code = name === "Enter" ? "Enter" : name === " " ? "Space" : name;
  const event = new KeyboardEvent(type, { key: name, code, repeat, bubbles: true, cancelable: true });
  Object.defineProperty(event, "timeStamp", { value: at });
  let reached = false;
  const note = () => {
    reached = true;
  };
  target.addEventListener(type, note);
  act(() => {
    target.dispatchEvent(event);
  });
  target.removeEventListener(type, note);
  return reached && !event.defaultPrevented;
}

/** A press and release of a key on what has the focus; answers whether both reached it. */
function tap(name: string, at: number): boolean {
  const target = document.activeElement!;
  const down = key(target, "keydown", name, at);
  const up = key(target, "keyup", name, at + 10);
  return down && up;
}

describe("the second half of a double press of a key", () => {
  // Skip hands the focus, as the page does, to Undo skip; Other is a control the user may move to.
  function Card() {
    return (
      <main>
        <button onKeyDown={(e) => e.key === "Enter" && focusFromPage(button("Undo skip"))}>Skip</button>
        <button>Undo skip</button>
        <button>Other</button>
        <input aria-label="text" />
      </main>
    );
  }

  it.each([
    ["lands where the page put the focus: swallowed", "page", 40, false],
    ["comes after the time of a double press: acts", "page", DOUBLE_PRESS_MS + 1, true],
    ["lands where the user moved the focus: acts", "user", 40, true],
  ] as const)("that %s", (_, movedBy, gap, acts) => {
    render(<Card />);
    act(() => button("Skip").focus());
    expect(tap("Enter", 1000)).toBe(true);
    expect(document.activeElement).toBe(button("Undo skip"));
    if (movedBy === "user") act(() => button("Other").focus());
    expect(tap("Enter", 1000 + gap)).toBe(acts);
  });

  it("is not swallowed after another key came between the halves", () => {
    render(<Card />);
    act(() => button("Skip").focus());
    tap("Enter", 1000);
    tap("ArrowDown", 1020);
    expect(tap("Enter", 1040)).toBe(true);
  });

  it("acts once on a control that opens something outside", () => {
    render(<Button opensOutside>Open download page</Button>);
    act(() => button("Open download page").focus());
    expect(tap("Enter", 1000)).toBe(true);
    expect(tap("Enter", 1040)).toBe(false);
    expect(tap("Enter", 1040 + DOUBLE_PRESS_MS + 1)).toBe(true);
    expect(tap(" ", 3000)).toBe(true);
    expect(tap(" ", 3040)).toBe(false);
  });

  it("that comes after Escape closed something and the page moved the focus still closes the next thing", () => {
    // The first Escape closes help and gives the focus back to the link that opened it; the
    // second closes the dialog the link stands in.
    const closed: string[] = [];
    function Dialog() {
      const [help, setHelp] = useState(true);
      const onKeyDown = (event: React.KeyboardEvent) => {
        if (event.key !== "Escape") return;
        if (help) {
          setHelp(false);
          focusFromPage(button("What does this do?"));
          closed.push("help");
        } else closed.push("dialog");
      };
      return (
        <div role="dialog" onKeyDown={onKeyDown}>
          <button>What does this do?</button>
          {help && <button>Close help</button>}
        </div>
      );
    }
    render(<Dialog />);
    act(() => button("Close help").focus());
    tap("Escape", 1000);
    expect(document.activeElement).toBe(button("What does this do?"));
    expect(tap("Escape", 1040)).toBe(true);
    expect(closed).toEqual(["help", "dialog"]);
  });
});

describe("a key held until it repeats", () => {
  // Presses `name` on `target` with `repeats` repeats 40 ms apart after the first press, then lets
  // it go: answers which of the press, its repeats and its release reached the target.
  function hold(target: Element, name: string, at: number, repeats = 3) {
    act(() => (target as HTMLElement).focus());
    const down = key(target, "keydown", name, at);
    const repeated = Array.from({ length: repeats }, (_, i) => key(target, "keydown", name, at + 500 + 40 * i, true));
    const up = key(target, "keyup", name, at + 500 + 40 * repeats);
    return { down, repeated: repeated.some(Boolean), up };
  }

  // Space presses a control on its release, Return on its first press: either reaches the control
  // once, whatever kind it is, and its repeats reach nothing. A held key types in a text.
  it.each([
    ["a button", "button"],
    ["a button that opens something outside", "[data-opens-outside]"],
    ["a link", "a"],
    ["a check box", '[type="checkbox"]'],
    ["a radio button", '[type="radio"]'],
    ["a summary", "summary"],
    ["an element in the role of a button", '[role="button"]'],
  ])("on %s presses it once", (_, selector) => {
    render(
      <main>
        <button>Re-check everything</button>
        <Button opensOutside>Open download page</Button>
        <a href="#help">Help</a>
        <input type="checkbox" aria-label="Also test" />
        <input type="radio" aria-label="Codex CLI" />
        <details>
          <summary>Show details</summary>
        </details>
        <div role="button" tabIndex={0}>
          Confirm and run
        </div>
      </main>,
    );
    const control = document.querySelector(selector)!;
    expect(hold(control, " ", 1000)).toEqual({ down: true, repeated: false, up: true });
    expect(hold(control, "Enter", 5000)).toEqual({ down: true, repeated: false, up: true });
  });

  it("types in a text", () => {
    render(<input aria-label="text" />);
    expect(hold(screen.getByLabelText("text"), " ", 1000)).toEqual({ down: true, repeated: true, up: true });
  });

  it("presses nothing on its release once the page has moved the focus away from what it was pressed on", () => {
    render(
      <main>
        <button>Skip</button>
        <button>Undo skip</button>
      </main>,
    );
    act(() => button("Skip").focus());
    expect(key(button("Skip"), "keydown", " ", 1000)).toBe(true);
    act(() => focusFromPage(button("Undo skip")));
    expect(key(button("Undo skip"), "keydown", " ", 1500, true)).toBe(false);
    expect(key(button("Undo skip"), "keyup", " ", 1540)).toBe(false);
    expect(tap(" ", 3000)).toBe(true);
  });

  it("is let go at its release: every event of the next press of the key reaches the control", () => {
    // The web view presses a button on Return's keypress: one swallowed leaves the next Return idle.
    render(<button>Re-check everything</button>);
    const control = button("Re-check everything");
    expect(hold(control, "Enter", 1000)).toEqual({ down: true, repeated: false, up: true });
    const at = 1000 + 500 + 40 * 3 + DOUBLE_PRESS_MS + 1;
    const next = ["keydown", "keypress", "keyup"].map((type, i) => key(control, type as "keydown", "Enter", at + i));
    expect(next).toEqual([true, true, true]);
  });
});

/** A click of the pointer's button on `target`, counted `detail` by the system; answers whether its click reached it. */
function click(target: Element, detail: number): boolean {
  fireEvent.mouseDown(target, { detail, button: 0 });
  fireEvent.mouseUp(target, { detail, button: 0 });
  let reached = false;
  const note = () => {
    reached = true;
  };
  target.addEventListener("click", note);
  fireEvent.click(target, { detail, button: 0 });
  target.removeEventListener("click", note);
  return reached;
}

describe("the second click of a double click", () => {
  // A dialog over a row with a Re-check; Cancel closes it. Show details stays where it is.
  function Page({ onRecheck }: { onRecheck: () => void }) {
    const [open, setOpen] = useState(true);
    const [details, setDetails] = useState(0);
    return (
      <main>
        <Button onClick={onRecheck}>Re-check</Button>
        <Button onClick={() => setDetails(details + 1)}>Show details {details}</Button>
        <Button opensOutside onClick={onRecheck}>
          Open Microsoft Store
        </Button>
        {open && <Button onClick={() => setOpen(false)}>Cancel</Button>}
      </main>
    );
  }

  it("acts on nothing but what the first click pressed, and not again on what opens outside", () => {
    const onRecheck = vi.fn();
    render(<Page onRecheck={onRecheck} />);
    // The first click closes the dialog; the second lands on what stood behind it.
    expect(click(button("Cancel"), 1)).toBe(true);
    expect(click(button("Re-check"), 2)).toBe(false);
    expect(onRecheck).not.toHaveBeenCalled();
    // A click of its own acts.
    expect(click(button("Re-check"), 1)).toBe(true);
    expect(onRecheck).toHaveBeenCalledTimes(1);

    click(button("Show details 0"), 1);
    click(button("Show details 1"), 2);
    expect(screen.getByText("Show details 2")).toBeTruthy();

    click(button("Open Microsoft Store"), 1);
    click(button("Open Microsoft Store"), 2);
    expect(onRecheck).toHaveBeenCalledTimes(2);

    // The first click stays where it was (it folded a card) and the next control slid under the
    // pointer: the second click reaches nothing.
    expect(click(button("Show details 2"), 1)).toBe(true);
    expect(click(button("Re-check"), 2)).toBe(false);
    expect(onRecheck).toHaveBeenCalledTimes(2);
  });

  it("swallows a click whose press began on another control", () => {
    const onRecheck = vi.fn();
    render(<Page onRecheck={onRecheck} />);
    fireEvent.mouseDown(button("Cancel"), { detail: 1, button: 0 });
    fireEvent.mouseUp(button("Re-check"), { detail: 1, button: 0 });
    fireEvent.click(button("Re-check"), { detail: 1, button: 0 });
    expect(onRecheck).not.toHaveBeenCalled();
    // A click the page makes itself (no press counted) is let through.
    fireEvent.click(button("Re-check"), { detail: 0 });
    expect(onRecheck).toHaveBeenCalledTimes(1);
  });
});

describe("a Button that opens something outside", () => {
  it("opens once while its last opening is on its way, and again once that has settled", async () => {
    let settle: () => void = () => {};
    const open = vi.fn(
      () =>
        new Promise<void>((done) => {
          settle = done;
        }),
    );
    render(
      <Button opensOutside onClick={open}>
        Open region settings
      </Button>,
    );
    const control = button("Open region settings");
    fireEvent.click(control);
    fireEvent.click(control);
    expect(open).toHaveBeenCalledTimes(1);
    await act(async () => settle());
    fireEvent.click(control);
    await waitFor(() => expect(open).toHaveBeenCalledTimes(2));
  });
});
