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
function key(target: Element, type: "keydown" | "keyup", name: string, at: number, repeat = false): boolean {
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

  it("acts once on a control that opens something outside, also when the key is held; a held key types in a text", () => {
    render(
      <main>
        <Button opensOutside>Open download page</Button>
        <input aria-label="text" />
      </main>,
    );
    const open = button("Open download page");
    act(() => open.focus());
    expect(tap("Enter", 1000)).toBe(true);
    expect(tap("Enter", 1040)).toBe(false);
    expect(tap("Enter", 1040 + DOUBLE_PRESS_MS + 1)).toBe(true);
    expect(key(open, "keydown", " ", 5000)).toBe(true);
    expect(key(open, "keydown", " ", 5500, true)).toBe(false);
    expect(key(open, "keyup", " ", 5600)).toBe(false);

    const text = screen.getByLabelText("text");
    act(() => text.focus());
    expect(key(text, "keydown", " ", 9000)).toBe(true);
    expect(key(text, "keydown", " ", 9500, true)).toBe(true);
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
