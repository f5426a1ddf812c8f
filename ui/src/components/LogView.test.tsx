import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { i18n } from "../i18n";
import { LogView, type LogLine } from "./LogView";

const lines = (count: number, from = 1): LogLine[] =>
  Array.from({ length: count }, (_, index) => ({ stream: "stdout", line: `line ${from + index}` }));

/** jsdom does no layout: give the box a fixed geometry. */
function geometry(box: HTMLElement, contentHeight: () => number, visible = 240) {
  Object.defineProperty(box, "scrollHeight", { configurable: true, get: contentHeight });
  Object.defineProperty(box, "clientHeight", { configurable: true, value: visible });
}

describe("LogView", () => {
  it("keeps the last 2000 lines under a notice of the hidden ones", async () => {
    await act(async () => void (await i18n.changeLanguage("en")));
    render(<LogView lines={lines(2500)} />);
    const box = screen.getByRole("log");
    expect(box.textContent).toContain("500 earlier lines hidden");
    const shown = box.querySelectorAll(".log-view__line");
    expect(shown).toHaveLength(2000);
    expect(shown[0]!.textContent).toBe("line 501");
    expect(shown[1999]!.textContent).toBe("line 2500");
    await act(async () => void (await i18n.changeLanguage("zh-CN")));
  });

  it("follows the end unless the reader scrolled up more than 24 px", () => {
    let count = 40;
    const { rerender } = render(<LogView lines={lines(count)} />);
    const box = screen.getByRole("log");
    geometry(box, () => count * 16);

    // Scrolled up by 100 px: a new line does not move the box.
    box.scrollTop = count * 16 - 240 - 100;
    fireEvent.scroll(box);
    count += 1;
    rerender(<LogView lines={lines(count)} />);
    expect(box.scrollTop).toBe(40 * 16 - 240 - 100);

    // Back within 20 px of the end: the next line jumps to the end.
    box.scrollTop = count * 16 - 240 - 20;
    fireEvent.scroll(box);
    count += 1;
    rerender(<LogView lines={lines(count)} />);
    expect(box.scrollTop).toBe(count * 16);
  });

  it("shows the empty text and keeps blank lines", () => {
    const { rerender } = render(<LogView lines={[]} emptyText="nothing" />);
    expect(screen.getByRole("log").textContent).toBe("nothing");
    rerender(<LogView lines={[{ stream: "stderr", line: "" }]} />);
    const line = screen.getByRole("log").querySelector(".log-view__line--stderr")!;
    expect(line.textContent).toBe(" ");
  });
});
