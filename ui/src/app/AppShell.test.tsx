import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { HelpLink } from "../components/HelpLink";
import { i18n } from "../i18n";
import { docPage, docsIndex } from "../test/helpFixtures";
import { installShell } from "../test/shellStub";
import { AppShell } from "./AppShell";
import { wizardStore } from "./wizardStore";

beforeEach(async () => {
  await i18n.changeLanguage("en");
  wizardStore.getState().reset();
  installShell({
    fetch_docs_index: () => docsIndex(),
    fetch_doc_page: (args) => docPage(String(args.id), `Body of ${args.id}`),
  });
});

afterEach(async () => {
  await i18n.changeLanguage("zh-CN");
});

const focusedText = () => document.activeElement?.textContent;

async function closeHelpByKeyboard() {
  const close = await screen.findByTestId("help-close");
  act(() => close.focus());
  act(() => fireEvent.click(close));
  expect(screen.queryByTestId("help-close")).toBeNull();
}

// A screen with a repair dialog that holds a help link, as the PATH repair has.
function RepairScreen() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <HelpLink sectionId="env-check" label="About the checks" />
      <button onClick={() => setOpen(true)}>Fix PATH now</button>
      <button>Re-check everything</button>
      <ConfirmDialog open={open} title="Fix PATH?" confirmLabel="Apply" onConfirm={() => undefined} onCancel={() => setOpen(false)}>
        <HelpLink sectionId="one-click" label="What the fix does" />
      </ConfirmDialog>
    </>
  );
}

const renderScreen = () =>
  render(
    <AppShell>
      <RepairScreen />
    </AppShell>,
  );

const tab = (shiftKey = false) => act(() => fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey }));

describe("the help panel and the keyboard focus", () => {
  it("gives the focus back to the control pressed to open it, though the user moved on before the panel came", async () => {
    renderScreen();
    const link = screen.getByText("About the checks").closest("button")!;
    act(() => link.focus());
    act(() => fireEvent.click(link));
    act(() => screen.getByText("Re-check everything").focus());
    await closeHelpByKeyboard();
    expect(document.activeElement).toBe(link);
  });

  it("opened from a dialog, stands beside it in Tab's round and gives the focus back to the dialog's link", async () => {
    renderScreen();
    act(() => fireEvent.click(screen.getByText("Fix PATH now")));
    // The dialog's first button is its help link.
    const link = screen.getByText("What the fix does").closest("button")!;
    expect(document.activeElement).toBe(link);
    act(() => fireEvent.click(link));
    const close = await screen.findByTestId("help-close");

    act(() => screen.getByText("Apply").focus());
    tab();
    expect(document.activeElement).toBe(close);
    tab(true);
    expect(focusedText()).toBe("Apply");
    act(() => screen.getAllByRole("button", { name: /Title of/ }).at(-1)!.focus());
    tab();
    expect(document.activeElement).toBe(link);

    await closeHelpByKeyboard();
    expect(document.activeElement).toBe(link);
  });

  it("opened from a dialog closed since, gives the focus to the control that opened the dialog", async () => {
    renderScreen();
    const opener = screen.getByText("Fix PATH now");
    act(() => opener.focus());
    act(() => fireEvent.click(opener));
    act(() => fireEvent.click(screen.getByText("What the fix does")));
    await screen.findByTestId("help-close");
    act(() => fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(document.activeElement).toBe(opener);

    await closeHelpByKeyboard();
    expect(document.activeElement).toBe(opener);
  });
});
