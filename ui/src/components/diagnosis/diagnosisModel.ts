import type { Diagnosis, Severity } from "../../bridge/types";
import type { BadgeStatus } from "../StatusBadge";

/** How severe a diagnosis is, for ordering: the higher, the sooner it is shown. */
export const severityRank: Record<Severity, number> = { blocking: 2, warning: 1, info: 0 };

/** The badge a severity shows as. */
export const severityBadge: Record<Severity, BadgeStatus> = { blocking: "fail", warning: "warn", info: "skipped" };

/** What identifies a diagnosis when lists meet, and the list key of its card. */
export function diagnosisKey(diagnosis: Diagnosis): string {
  return `${diagnosis.ruleId}:${diagnosis.code}`;
}

/** Most severe first; diagnoses of one severity keep the order they came in. The input stays as it is. */
export function sortDiagnoses(diagnoses: readonly Diagnosis[]): Diagnosis[] {
  return [...diagnoses].sort((a, b) => severityRank[b.severity] - severityRank[a.severity]);
}

/** The two lists as one, each diagnosis once (the first list's record wins), most severe first. */
export function mergeDiagnoses(first: readonly Diagnosis[], second: readonly Diagnosis[]): Diagnosis[] {
  const kept = new Map<string, Diagnosis>();
  for (const diagnosis of [...first, ...second]) {
    const key = diagnosisKey(diagnosis);
    if (!kept.has(key)) kept.set(key, diagnosis);
  }
  return sortDiagnoses([...kept.values()]);
}

/** The fault letter of the most severe diagnosis, or null when there is none. */
export function topRuleId(diagnoses: readonly Diagnosis[]): string | null {
  return sortDiagnoses(diagnoses)[0]?.ruleId ?? null;
}
