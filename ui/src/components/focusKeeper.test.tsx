import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Button } from "./Button";
import { Callout } from "./Callout";
import { Card } from "./Card";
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

describe("a Button a dialog gave the focus back to as it closed", () => {
  function Harness() {
    const [busy, setBusy] = useState(false);
    const [open, setOpen] = useState(false);
    return (
      <main data-focus-region="">
        <Button loading={busy} onClick={() => setBusy(true)}>
          check
        </Button>
        <button onClick={() => setOpen(true)}>show</button>
        <ConfirmDialog open={open} title="Import?" onConfirm={() => undefined} onCancel={() => setOpen(false)} />
      </main>
    );
  }

  it("keeps the focus once pressed, though the focus came back while the page was drawn anew", () => {
    render(<Harness />);
    const check = screen.getByText("check").closest("button")!;
    act(() => check.focus());
    fireEvent.click(screen.getByText("show"));
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(document.activeElement).toBe(check);
    fireEvent.click(check);
    expect(check.disabled).toBe(false);
    expect(check.getAttribute("aria-disabled")).toBe("true");
    expect(document.activeElement).toBe(check);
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

describe("a control's work keeps the focus in its group", () => {
  type Shown = "idle" | "busy" | "plan";
  // Two cards as the install screen draws them: Prepare gives way to a busy line, then to the plan
  // (what it will do, a copy button and Confirm and run); the other card has a control of its own.
  function Cards({ shown }: { shown: Shown }) {
    return (
      <main data-focus-region="">
        <Card title="Claude Code" data-testid="claude">
          {shown === "idle" && <Button>Prepare</Button>}
          {shown === "busy" && <p>Preparing…</p>}
          {shown === "plan" && (
            <>
              <p data-state-message="" data-testid="plan">
                Claude Code will be installed with npm.
              </p>
              <Button variant="secondary">Copy</Button>
              <Button>Confirm and run</Button>
            </>
          )}
        </Card>
        <Card title="Codex app">
          <Button>Install from the Store</Button>
        </Card>
      </main>
    );
  }

  it("holds it on the card while the card offers nothing, then hands it to what the new state says, not to its action", async () => {
    const { rerender } = render(<Cards shown="idle" />);
    act(() => screen.getByText("Prepare").closest("button")!.focus());
    rerender(<Cards shown="busy" />);
    const card = screen.getByTestId("claude");
    await waitFor(() => expect(document.activeElement).toBe(card));
    rerender(<Cards shown="plan" />);
    const plan = screen.getByTestId("plan");
    await waitFor(() => expect(document.activeElement).toBe(plan));
    // The card took the focus only to hold it.
    expect(card.hasAttribute("tabindex")).toBe(false);
  });

  // A card whose press brings its next state at once, as Skip does: the state offers the press's
  // reverse (Undo skip) beside its message, or only a control.
  function Skippable({ skipped, message }: { skipped: boolean; message: boolean }) {
    return (
      <main data-focus-region="">
        <Card title="Codex CLI" data-testid="card">
          {skipped ? (
            message ? (
              <Callout variant="warning" data-testid="warning" actions={<Button variant="secondary">Undo skip</Button>}>
                Skipped installing Codex CLI.
              </Callout>
            ) : (
              <Button variant="secondary">Undo skip</Button>
            )
          ) : (
            <>
              <Button>Prepare install</Button>
              <Button variant="ghost">Skip</Button>
            </>
          )}
        </Card>
      </main>
    );
  }

  it.each([
    ["its message, from which Tab reaches the undo", true, "warning"],
    ["the card itself without a message", false, "card"],
  ] as const)("gives a control the press replaced by its reverse to %s", async (_, message, expected) => {
    const { rerender } = render(<Skippable skipped={false} message={message} />);
    act(() => screen.getByText("Skip").closest("button")!.focus());
    rerender(<Skippable skipped message={message} />);
    await waitFor(() => expect(document.activeElement).toBe(screen.getByTestId(expected)));
    expect(focused()).not.toBe("Undo skip");
  });

  it("leaves it where the user put it meanwhile", async () => {
    const { rerender } = render(<Cards shown="idle" />);
    act(() => screen.getByText("Prepare").closest("button")!.focus());
    rerender(<Cards shown="busy" />);
    await waitFor(() => expect(document.activeElement).toBe(screen.getByTestId("claude")));
    act(() => screen.getByText("Install from the Store").closest("button")!.focus());
    rerender(<Cards shown="plan" />);
    await act(async () => {});
    expect(focused()).toBe("Install from the Store");
  });

  // Check rows: a row draws its fixes only while it does not run.
  function Rows({ running }: { running: boolean }) {
    return (
      <ul data-focus-region="">
        {["node", "codex"].map((id) => (
          <li key={id} data-focus-group="" data-testid={id}>
            <button>Show details of {id}</button>
            {id === "codex" && !running && (
              <>
                <Button>Fix PATH now</Button>
                <Button variant="secondary">Re-check</Button>
              </>
            )}
          </li>
        ))}
      </ul>
    );
  }

  it("keeps it in a row whose re-check runs, on the row itself, then on the Re-check drawn anew", async () => {
    const { rerender } = render(<Rows running={false} />);
    act(() => screen.getByText("Re-check").closest("button")!.focus());
    rerender(<Rows running />);
    await waitFor(() => expect(document.activeElement).toBe(screen.getByTestId("codex")));
    rerender(<Rows running={false} />);
    await waitFor(() => expect(focused()).toBe("Re-check"));
  });
});

describe("the state a card's work ends in", () => {
  // A download card: Download gives way to a busy line, then to the downloaded file's outcome with
  // the button that opens it (outside the window) or runs its installer, and a re-check.
  function Download({ shown, outcome = true }: { shown: "idle" | "busy" | "done"; outcome?: boolean }) {
    return (
      <main data-focus-region="">
        <Card title="CC Switch" data-testid="card">
          {shown === "idle" && <Button>Download</Button>}
          {shown === "busy" && <p>Downloading…</p>}
          {shown === "done" && (
            <>
              {outcome && (
                <Callout variant="success" data-testid="outcome">
                  Downloaded and verified
                </Callout>
              )}
              <Button opensOutside>Open installer</Button>
              <Button variant="secondary">Re-check</Button>
            </>
          )}
        </Card>
      </main>
    );
  }

  it.each([
    ["its message", true, "outcome"],
    ["the card it holds, without a message", false, "card"],
  ] as const)("leads with a control that opens something outside: the focus goes to %s", async (_, outcome, expected) => {
    const { rerender } = render(<Download shown="idle" outcome={outcome} />);
    act(() => screen.getByText("Download").closest("button")!.focus());
    rerender(<Download shown="busy" outcome={outcome} />);
    await waitFor(() => expect(document.activeElement).toBe(screen.getByTestId("card")));
    rerender(<Download shown="done" outcome={outcome} />);
    // Once the keeper has heard of the new state: the card holds the focus already before it.
    await act(async () => {});
    expect(document.activeElement).toBe(screen.getByTestId(expected));
    // The message took the focus only to hold it: once the user moves on it is no stop of Tab.
    act(() => screen.getByText("Re-check").closest("button")!.focus());
    expect(screen.queryByTestId("outcome")?.hasAttribute("tabindex") ?? false).toBe(false);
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
