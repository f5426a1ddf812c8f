import { describe, expect, it } from "vitest";
import cases from "./urlLoginCases.json";
import { maskedUserInfos, type DrawnText } from "./urlPassword";

interface LoginCase {
  text: string;
  value: [number, number][];
  words: [number, number][];
}

// The cases the back end's login rule writes (build/tools/url-login-cases): the page's own rule
// masks the same spans of every text, read as a value and among words.
describe("the page's login rule", () => {
  const spans = (text: string, kind: DrawnText) => maskedUserInfos(text, kind).map(({ start, end }) => [start, end]);

  it("holds enough cases to speak for the rule", () => expect((cases as LoginCase[]).length).toBeGreaterThan(2000));

  it.each([
    ["value", "value"],
    ["text", "words"],
  ] as const)("masks what the back end masks in every case, read as a %s", (kind, key) => {
    const differing = (cases as LoginCase[]).filter((c) => JSON.stringify(spans(c.text, kind)) !== JSON.stringify(c[key]));
    expect(
      differing.slice(0, 5).map((c) => ({ text: c.text, backEnd: c[key], page: spans(c.text, kind) })),
    ).toEqual([]);
  });
});
