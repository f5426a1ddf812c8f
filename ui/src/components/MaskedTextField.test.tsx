import { act, render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { MaskedInput, MaskedTextArea } from "./MaskedTextField";

const FIELDS = [
  [
    "MaskedInput",
    (value: string) => <MaskedInput value={value} onChange={() => {}} data-testid="field" />,
    "https://alice:hunter2@gw.test/v1",
    ["alice:hunter2"],
  ],
  [
    "MaskedTextArea",
    (value: string) => <MaskedTextArea value={value} onChange={() => {}} data-testid="field" />,
    'a = "https://u:pw9@x.test"\nb = "http://密码:ü2😀@y.test:81"\nc = 1\n',
    ["u:pw9", "密码:ü2😀"],
  ],
] as const;

describe("a masked field", () => {
  it.each(FIELDS)(
    "%s lays out every character of its text but the logins, each left to a mask as long as it",
    (_, field, value, logins) => {
      const { container, getByTestId } = render(field(value));
      const input = getByTestId("field") as HTMLInputElement | HTMLTextAreaElement;
      const mask = container.querySelector(".masked-field__mask")!;
      expect(input.value).toBe(value);
      expect(input.hasAttribute("data-covered")).toBe(true);
      expect(mask.getAttribute("aria-hidden")).toBe("true");

      // The mask's texts with each covered part given back its login are the field's text.
      const hidden = [...mask.querySelectorAll<HTMLElement>(".masked-field__hidden")];
      let drawn = "";
      let part = 0;
      for (const node of mask.querySelector(".masked-field__text")!.childNodes) {
        drawn += node.nodeType === Node.TEXT_NODE ? node.textContent : `<${part++}>`;
      }
      expect(drawn).toBe(logins.reduce<string>((text, login, at) => text.replace(login, `<${at}>`), value));
      expect(mask.textContent).not.toMatch(/hunter2|pw9|密码|ü2|😀/);
      // Each mask has a dot for each of the login's characters, and is as wide where nothing is measured.
      const counts = logins.map((login) => [...login].length);
      expect(hidden.map((span) => span.style.getPropertyValue("--hidden-characters"))).toEqual(counts.map(String));
      expect(hidden.map((span) => span.style.width)).toEqual(counts.map((count) => `${count}ch`));

      // Focused, the field draws its own text; left, the mask again.
      act(() => input.focus());
      expect(container.querySelector(".masked-field__mask")).toBeNull();
      expect(input.hasAttribute("data-covered")).toBe(false);
      act(() => input.blur());
      expect(container.querySelector(".masked-field__mask")).not.toBeNull();
    },
  );
});
