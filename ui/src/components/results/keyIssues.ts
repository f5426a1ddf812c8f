import type { KeyCheck, KeyIssue } from "../../bridge/types";

/** The issues that make a key unusable; the others only hint at a possible mistake. */
export const blockingKeyIssues: ReadonlySet<KeyIssue> = new Set<KeyIssue>([
  "empty",
  "leading_or_trailing_whitespace",
  "contains_whitespace",
  "contains_newline",
  "non_ascii",
  "looks_like_placeholder",
]);

export interface KeyIssueSplit {
  blocking: KeyIssue[];
  hints: KeyIssue[];
}

/** Which issues of a key check are shown as blocking and which as hints; each issue once. */
export function splitKeyIssues(check: KeyCheck): KeyIssueSplit {
  const issues = [...new Set(check.issues)];
  if (check.valid) return { blocking: [], hints: issues };
  const blocking = issues.filter((issue) => blockingKeyIssues.has(issue));
  // A key the back end refused for reasons this page does not class as blocking still shows why.
  if (blocking.length === 0) return { blocking: issues, hints: [] };
  return { blocking, hints: issues.filter((issue) => !blockingKeyIssues.has(issue)) };
}
