import { describe, expect, it } from "vitest";
import type { Diagnosis } from "../../bridge/types";
import { diagnosis, FAULT_A, FAULT_C, FAULT_E } from "../../test/verifyFixtures";
import { mergeDiagnoses, sortDiagnoses, topRuleId } from "./diagnosisModel";

const ids = (list: Diagnosis[]) => list.map((entry) => entry.ruleId);

describe("diagnosis order", () => {
  it("puts the most severe first and keeps the received order among equals, leaving the input as it was", () => {
    const input = [
      diagnosis("G", "os.app_blocked", "info"),
      diagnosis("B", "url.rule_recheck", "blocking"),
      diagnosis("D", "env.conflict", "warning"),
      diagnosis("E", "path.not_refreshed", "blocking"),
    ];
    const before = ids(input);
    expect(ids(sortDiagnoses(input))).toEqual(["B", "E", "D", "G"]);
    expect(ids(input)).toEqual(before);
  });

  it("merges by fault and code, keeping the first list's record", () => {
    const laterE = { ...FAULT_E, params: { tool: "claude-code", from: "snapshot" } };
    const merged = mergeDiagnoses([FAULT_A, FAULT_E], [laterE, FAULT_C]);
    expect(ids(merged)).toEqual(["A", "E", "C"]);
    expect(merged[1]).toBe(FAULT_E);
    // The same fault with another code is another finding.
    expect(ids(mergeDiagnoses([FAULT_A], [{ ...FAULT_A, code: "auth.other" }]))).toEqual(["A", "A"]);
  });

  it.each([
    { list: [], top: null },
    { list: [diagnosis("C", "session.restart_terminal", "warning"), diagnosis("E", "path.not_refreshed", "blocking")], top: "E" },
    { list: [diagnosis("GW", "gateway.upstream", "warning"), diagnosis("D", "env.conflict", "warning")], top: "GW" },
  ])("names the top fault of $list.length diagnoses", ({ list, top }) => {
    expect(topRuleId(list)).toBe(top);
  });
});
