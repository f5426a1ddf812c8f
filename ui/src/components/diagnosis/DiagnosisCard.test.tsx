import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../../i18n";
import { installShell } from "../../test/shellStub";
import { diagnosis } from "../../test/verifyFixtures";
import { DiagnosisCard } from "./DiagnosisCard";

// Texts of a finding that name each of its values, so that every place a value is drawn shows.
const TEXTS = {
  login: {
    title: "Title {{expected_base_url}}",
    explanation: "Explanation {{expected_base_url}} / {{other_url}} / {{tool}}",
    steps: { check_url: "Step {{expected_base_url}}" },
    instructions: "Instructions {{expected_base_url}} for {{tool}}",
  },
};

// [param, value as the rules send it, value as the card draws it]
const VALUES: Array<[string, string, string]> = [
  ["expected_base_url", "https://alice:hunter2plain@gw.example.test/v1", "https://[REDACTED]@gw.example.test/v1"],
  ["other_url", "https://carol:cc3@secret@gw.example.test", "https://[REDACTED]@gw.example.test"],
  ["tool", "codex", "codex"],
];
const PASSWORDS = ["hunter2plain", "cc3@secret"];

beforeEach(async () => {
  await i18n.changeLanguage("en");
  i18n.addResourceBundle("en", "diagnose", TEXTS, true, true);
});

afterEach(async () => {
  await i18n.changeLanguage("zh-CN");
});

describe("DiagnosisCard", () => {
  it("draws every value and every text filled with one with an address's password masked", () => {
    installShell();
    const params = Object.fromEntries(VALUES.map(([key, value]) => [key, value]));
    render(
      <DiagnosisCard
        diagnosis={diagnosis("B", "login", "blocking", {
          params,
          checklist: ["check_url"],
          actions: [{ kind: "instructions", code: "diagnose:login.instructions", params }],
        })}
      />,
    );
    fireEvent.click(screen.getByTestId("fix-instructions"));
    const card = screen.getByTestId("diagnosis-card");

    const drawn = Object.fromEntries(VALUES.map(([key, , shown]) => [key, shown]));
    const details = Array.from(card.querySelectorAll(".deflist__row")).map((row) => [
      row.querySelector("dt")?.textContent,
      row.querySelector("dd")?.textContent,
    ]);
    expect(details).toEqual([
      ["Expected API base URL", drawn.expected_base_url],
      ["other_url", drawn.other_url],
      ["Tool", "codex"],
    ]);
    expect(within(card).getByRole("heading", { level: 4 }).textContent).toBe(`Title ${drawn.expected_base_url}`);
    expect(card.querySelector(".diagnosis-card__explanation")?.textContent).toBe(
      `Explanation ${drawn.expected_base_url} / ${drawn.other_url} / codex`,
    );
    expect(card.querySelector('[data-step-id="check_url"]')?.textContent).toBe(`Step ${drawn.expected_base_url}`);
    expect(screen.getByTestId("fix-instructions-text").textContent).toBe(`Instructions ${drawn.expected_base_url} for codex`);
    for (const password of PASSWORDS) expect(document.body.innerHTML).not.toContain(password);
  });
});
