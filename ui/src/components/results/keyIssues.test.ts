import { describe, expect, it } from "vitest";
import type { KeyIssue } from "../../bridge/types";
import { splitKeyIssues } from "./keyIssues";

describe("splitKeyIssues", () => {
  it.each<[string, boolean, KeyIssue[], KeyIssue[], KeyIssue[]]>([
    ["valid: everything is a hint", true, ["unexpected_prefix", "too_short"], [], ["unexpected_prefix", "too_short"]],
    ["valid without issues", true, [], [], []],
    ["invalid with only hint kinds: all blocking", false, ["too_short", "unexpected_prefix"], ["too_short", "unexpected_prefix"], []],
    [
      "mixed",
      false,
      ["leading_or_trailing_whitespace", "unexpected_prefix", "contains_newline", "too_short"],
      ["leading_or_trailing_whitespace", "contains_newline"],
      ["unexpected_prefix", "too_short"],
    ],
    ["repeats dropped", false, ["empty", "too_short", "empty", "too_short"], ["empty"], ["too_short"]],
  ])("%s", (_name, valid, issues, blocking, hints) => {
    expect(splitKeyIssues({ valid, issues, length: 5 })).toEqual({ blocking, hints });
  });
});
