import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n";
import { deferred, installShell } from "../test/shellStub";
import { ActsOn } from "./actsOn";
import { Button } from "./Button";
import { Card } from "./Card";
import { Checkbox } from "./Checkbox";
import { ConfirmDialog } from "./ConfirmDialog";
import { ErrorAlert } from "./ErrorAlert";
import { ExternalLink } from "./ExternalLink";
import { HelpLink } from "./HelpLink";
import { SecretInput } from "./SecretInput";
import { ValueField } from "./ValueField";

afterEach(() => {
  vi.useRealTimers();
});

describe("ValueField and useCopy", () => {
  // What the copy button says: its name, without the label kept invisible for its width, followed
  // by the label of the value it copies, when the field has one.
  const says = (button: HTMLElement, name: string, label = "") =>
    expect(screen.getByRole("button", { name: label === "" ? name : `${name} ${label}` })).toBe(button);

  it("shows a secret masked but copies the real value; the feedback lasts 1500 ms after the last copy", async () => {
    vi.useFakeTimers();
    const shell = installShell({ "plugin:clipboard-manager|write_text": () => null });
    render(<ValueField label="Key" value="sk-1234567890abcd" secret />);
    expect(screen.getByText("sk-****abcd")).toBeTruthy();
    const button = screen.getByRole("button");

    await act(async () => fireEvent.click(button));
    expect(shell.calls).toEqual([{ cmd: "plugin:clipboard-manager|write_text", args: { text: "sk-1234567890abcd" } }]);
    says(button, "已复制", "Key");
    await act(async () => vi.advanceTimersByTime(1000));
    await act(async () => fireEvent.click(button));
    await act(async () => vi.advanceTimersByTime(1000));
    says(button, "已复制", "Key");
    await act(async () => vi.advanceTimersByTime(600));
    says(button, "复制", "Key");
  });

  it("falls back to the web view's clipboard, and reports a copy that fails both ways", async () => {
    installShell();
    const writeText = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error("denied"));
    Object.defineProperty(window.navigator, "clipboard", { configurable: true, value: { writeText } });
    render(<ValueField value="plain" />);
    const button = screen.getByRole("button");
    await act(async () => fireEvent.click(button));
    expect(writeText).toHaveBeenCalledWith("plain");
    says(button, "已复制");
    await act(async () => fireEvent.click(button));
    expect(screen.getByRole("status").textContent).toContain("复制失败");
    Object.defineProperty(window.navigator, "clipboard", { configurable: true, value: undefined });
  });
});

describe("buttons of rows that repeat a label", () => {
  it("are named by their own text and the row's label, unless named otherwise; the text they show stays", () => {
    render(
      <ul>
        <li>
          <ValueField label="Gateway address" value="https://gw.example" />
        </li>
        <li>
          <ValueField label="Model" value="m-large" />
        </li>
        <li>
          <span id="row-title">Node.js</span>
          <ActsOn.Provider value="row-title">
            <Button>Re-check</Button>
            <Button aria-label="Close the panel">Close</Button>
          </ActsOn.Provider>
        </li>
        <li>
          <Button>Next</Button>
        </li>
      </ul>,
    );
    expect(screen.getAllByRole("button")).toHaveLength(5);
    for (const [shown, name] of [
      ["复制", "复制 Gateway address"],
      ["复制", "复制 Model"],
      ["Re-check", "Re-check Node.js"],
      ["Close", "Close the panel"],
      ["Next", "Next"],
    ]) {
      expect(screen.getByRole("button", { name }).textContent).toContain(shown);
    }
  });
});

describe("controls of two rows that show one label", () => {
  // Two cards of one kind, as the verify screen's and the install screen's: each control is named by
  // the text it shows, then its card's title; a tooltip describes it and is no part of its name.
  function Row({ title }: { title: string }) {
    return (
      <Card title={title}>
        <Button title="/home/user/.npm-global/bin">Fix PATH now</Button>
        <HelpLink sectionId="one-click" label="What does this do?" />
        <Checkbox checked={false} onChange={() => {}} label="Also test the gateway connection" testId={`test-${title}`} />
        <SecretInput label="API key" value="" onChange={() => {}} placeholder="" showLabel="Show" hideLabel="Hide" note="" testId={`key-${title}`} toggleTestId="" />
      </Card>
    );
  }

  it("are named by their text and the row's title, and described by their tooltip", () => {
    render(
      <>
        <Row title="Codex CLI" />
        <Row title="Claude Code" />
      </>,
    );
    for (const tool of ["Codex CLI", "Claude Code"]) {
      expect(screen.getByRole("button", { name: `Fix PATH now ${tool}`, description: "/home/user/.npm-global/bin" })).toBeTruthy();
      expect(screen.getByRole("button", { name: `What does this do? ${tool}` })).toBeTruthy();
      expect(screen.getByRole("checkbox", { name: `Also test the gateway connection ${tool}` })).toBeTruthy();
      expect(screen.getByLabelText(`API key ${tool}`)).toBe(screen.getByTestId(`key-${tool}`));
    }
  });
});

describe("a card of one tool's, shown once per tool", () => {
  // As the verify screen's: the title says what the card's button does to the tool, and each card
  // holds a diagnosis panel of its own with the same controls.
  function ToolCard({ tool }: { tool: string }) {
    return (
      <Card title={`Verify ${tool}`} subject={tool}>
        <Button>Verify</Button>
        <Card title="Diagnosis" actions={<Button>Run diagnosis with full snapshot</Button>}>
          <Button>Re-check</Button>
          <HelpLink sectionId="diagnose" label="What does this do?" />
        </Card>
      </Card>
    );
  }

  it("names its controls with the tool once, and the controls of a card inside it with both cards", () => {
    render(
      <>
        <ToolCard tool="Codex CLI" />
        <ToolCard tool="Claude Code" />
      </>,
    );
    for (const tool of ["Codex CLI", "Claude Code"]) {
      for (const name of [
        `Verify ${tool}`,
        `Run diagnosis with full snapshot Diagnosis ${tool}`,
        `Re-check Diagnosis ${tool}`,
        `What does this do? Diagnosis ${tool}`,
      ]) {
        expect(screen.getByRole("button", { name })).toBeTruthy();
      }
    }
  });
});

describe("ExternalLink", () => {
  it("hands the address to open_external, shows a failure in its tooltip and tries again on the next click", async () => {
    let fail = true;
    const shell = installShell({
      open_external: () => {
        if (fail) throw { code: "other", message: "no browser", params: {} };
        return null;
      },
    });
    render(<ExternalLink href="https://nodejs.org/en/download">Node.js</ExternalLink>);
    const link = screen.getByRole("button");
    expect(link.getAttribute("title")).toBe("https://nodejs.org/en/download");
    await act(async () => fireEvent.click(link));
    expect(link.getAttribute("title")).toBe("无法打开链接：https://nodejs.org/en/download");
    fail = false;
    await act(async () => fireEvent.click(link));
    expect(link.getAttribute("title")).toBe("https://nodejs.org/en/download");
    expect(shell.calls.map((call) => call.args)).toEqual([
      { url: "https://nodejs.org/en/download" },
      { url: "https://nodejs.org/en/download" },
    ]);
  });
});

describe("ExternalLink pressed again while its address is on its way to the browser", () => {
  it.each(["inline", "button"] as const)("opens it once, and again once that opening has settled (%s)", async (variant) => {
    const answer = deferred<null>();
    const shell = installShell({ open_external: () => answer.promise });
    render(
      <ExternalLink href="https://nodejs.org/en/download" variant={variant}>
        Node.js
      </ExternalLink>,
    );
    const link = screen.getByRole("button");
    await act(async () => fireEvent.click(link));
    await act(async () => fireEvent.click(link));
    expect(shell.calls).toHaveLength(1);
    await act(async () => answer.resolve(null));
    await act(async () => fireEvent.click(link));
    expect(shell.calls).toHaveLength(2);
  });
});

describe("ConfirmDialog", () => {
  function Harness({ onCancel }: { onCancel: () => void }) {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button onClick={() => setOpen(true)}>open</button>
        <ConfirmDialog
          open={open}
          title="Apply?"
          onConfirm={() => undefined}
          onCancel={() => {
            onCancel();
            setOpen(false);
          }}
        >
          <button>inside</button>
        </ConfirmDialog>
      </>
    );
  }

  it("moves the focus in, keeps Tab inside, cancels on Escape and gives the focus back", () => {
    const onCancel = vi.fn();
    render(<Harness onCancel={onCancel} />);
    const opener = screen.getByText("open");
    opener.focus();
    fireEvent.click(opener);
    const dialog = screen.getByRole("dialog");
    const [inside, cancel, confirm] = Array.from(dialog.querySelectorAll("button"));
    expect(document.activeElement).toBe(inside);
    confirm!.focus();
    fireEvent.keyDown(confirm!, { key: "Tab" });
    expect(document.activeElement).toBe(inside);
    fireEvent.keyDown(inside!, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(confirm);
    expect(cancel!.textContent).toBe("取消");
    fireEvent.keyDown(confirm!, { key: "Escape" });
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("cancels on a press on the backdrop only", () => {
    const onCancel = vi.fn();
    render(<Harness onCancel={onCancel} />);
    fireEvent.click(screen.getByText("open"));
    fireEvent.mouseDown(screen.getByRole("dialog"));
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByRole("dialog").parentElement!);
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});

describe("ErrorAlert", () => {
  it("shows the code line for back-end codes only", async () => {
    await act(async () => void (await i18n.changeLanguage("en")));
    const { rerender } = render(<ErrorAlert error={{ code: "http", message: "m", params: { status: "502" } }} />);
    const alert = screen.getByRole("alert");
    expect(alert.getAttribute("data-error-code")).toBe("http");
    expect(alert.textContent).toContain("Server returned HTTP 502.");
    expect(alert.textContent).toContain("Error code: http");
    rerender(<ErrorAlert error="Command x not found" />);
    expect(screen.getByRole("alert").textContent).not.toContain("Error code");
    rerender(<ErrorAlert error={null} />);
    expect(screen.queryByRole("alert")).toBeNull();
    await act(async () => void (await i18n.changeLanguage("zh-CN")));
  });
});

describe("SecretInput", () => {
  function Owner() {
    const [secret, setSecret] = useState("");
    return (
      <>
        <SecretInput
          label="Key"
          value={secret}
          onChange={setSecret}
          placeholder="sk-…"
          showLabel="Show"
          hideLabel="Hide"
          note="Never stored"
          testId="secret"
          toggleTestId="secret-toggle"
        />
        <button type="button" onClick={() => setSecret("")}>
          empty
        </button>
      </>
    );
  }

  it("keeps the secret out of the document, shows it on request and empties with its owner", () => {
    render(<Owner />);
    const input = screen.getByTestId("secret") as HTMLInputElement;
    fireEvent.change(input, { target: { value: "sk-secret" } });
    expect([input.value, input.getAttribute("value"), input.type]).toEqual(["sk-secret", "", "password"]);
    fireEvent.click(screen.getByTestId("secret-toggle"));
    expect([input.type, screen.getByTestId("secret-toggle").textContent]).toEqual(["text", "Hide"]);
    fireEvent.click(screen.getByText("empty"));
    expect(input.value).toBe("");
  });
});
