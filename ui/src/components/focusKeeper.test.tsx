import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Button } from "./Button";
import { ConfirmDialog } from "./ConfirmDialog";
import { installFocusKeeper } from "./focusKeeper";

let uninstall: () => void = () => {};
beforeEach(() => {
  uninstall = installFocusKeeper();
});
afterEach(() => uninstall());

const focused = () => (document.activeElement as HTMLElement | null)?.textContent;

describe("a Button that cannot be pressed", () => {
  function Run({ onRun }: { onRun: () => void }) {
    const [busy, setBusy] = useState(false);
    return (
      <>
        <Button
          loading={busy}
          onClick={() => {
            onRun();
            setBusy(true);
          }}
        >
          run
        </Button>
        <button onClick={() => setBusy(false)}>end</button>
      </>
    );
  }

  it("keeps the focus while its run goes on, deaf to presses, and is disabled outright once the focus moves on", () => {
    const onRun = vi.fn();
    render(<Run onRun={onRun} />);
    const run = screen.getByText("run").closest("button")!;
    run.focus();
    fireEvent.click(run);
    expect(document.activeElement).toBe(run);
    expect(run.disabled).toBe(false);
    expect(run.getAttribute("aria-disabled")).toBe("true");
    expect(run.getAttribute("aria-busy")).toBe("true");
    fireEvent.click(run);
    expect(onRun).toHaveBeenCalledTimes(1);

    const end = screen.getByText("end");
    act(() => end.focus());
    expect(run.disabled).toBe(true);
    expect(run.hasAttribute("aria-disabled")).toBe(false);
    fireEvent.click(end);
    expect(run.disabled).toBe(false);
    fireEvent.click(run);
    expect(onRun).toHaveBeenCalledTimes(2);
  });
});

describe("the focus keeper", () => {
  function Page({ shown, disabled }: { shown: "a" | "b" | "none"; disabled?: boolean }) {
    return (
      <main data-focus-region="">
        <button>before</button>
        <div>
          {shown === "a" && <button>a</button>}
          {shown === "b" && <button>b</button>}
        </div>
        <button disabled={disabled}>target</button>
        <button>after</button>
      </main>
    );
  }

  it.each([
    ["replaced", "b", "b"],
    ["taken out", "none", "target"],
  ] as const)("hands the focus of a control %s to what stands in its place or follows it", async (_, next, expected) => {
    const { rerender } = render(<Page shown="a" />);
    act(() => screen.getByText("a").focus());
    rerender(<Page shown={next} />);
    await waitFor(() => expect(focused()).toBe(expected));
  });

  it("hands the focus of the last control of its part to the one before it", async () => {
    const { rerender } = render(
      <main data-focus-region="">
        <button>first</button>
        <button>last</button>
      </main>,
    );
    act(() => screen.getByText("last").focus());
    rerender(
      <main data-focus-region="">
        <button>first</button>
      </main>,
    );
    await waitFor(() => expect(focused()).toBe("first"));
  });

  it("gives a disabled control its focus back once it is enabled, unless the user moved it", async () => {
    const { rerender } = render(<Page shown="none" />);
    act(() => screen.getByText("target").focus());
    rerender(<Page shown="none" disabled />);
    await waitFor(() => expect(focused()).toBe("after"));
    rerender(<Page shown="none" />);
    await waitFor(() => expect(focused()).toBe("target"));

    rerender(<Page shown="none" disabled />);
    await waitFor(() => expect(focused()).toBe("after"));
    act(() => screen.getByText("before").focus());
    rerender(<Page shown="none" />);
    await act(async () => {});
    expect(focused()).toBe("before");
  });
});

describe("ConfirmDialog opened by a control busy at that moment", () => {
  function Harness() {
    const [busy, setBusy] = useState(false);
    const [open, setOpen] = useState(false);
    return (
      <main data-focus-region="">
        <button disabled={busy}>opener</button>
        <button onClick={() => setBusy(false)}>ready</button>
        <button onClick={() => setBusy(true)}>busy</button>
        <button onClick={() => setOpen(true)}>show</button>
        <ConfirmDialog open={open} title="Import?" onConfirm={() => undefined} onCancel={() => setOpen(false)} />
      </main>
    );
  }

  it("gives the focus back to it once it is enabled again", async () => {
    render(<Harness />);
    const opener = screen.getByText("opener");
    act(() => opener.focus());
    fireEvent.click(screen.getByText("busy"));
    // The opener's neighbour holds the focus for it; the dialog opens from there.
    await waitFor(() => expect(focused()).toBe("ready"));
    fireEvent.click(screen.getByText("show"));
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(focused()).toBe("ready");
    fireEvent.click(screen.getByText("ready"));
    await waitFor(() => expect(document.activeElement).toBe(opener));
  });
});
