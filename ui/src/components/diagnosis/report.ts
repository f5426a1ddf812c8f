import { api } from "../../bridge/api";
import { saveMarkdownDialog } from "../../bridge/shellMessages";
import type { Diagnosis, EnvSnapshot, VerifyResult } from "../../bridge/types";

/** The name the save dialog proposes for the report. */
export const REPORT_FILE_NAME = "quorvalent-onboarding-report.md";

export type ExportOutcome = { kind: "saved"; path: string } | { kind: "cancelled" };

/** The redacted Markdown report, built by the back end from what the page holds. */
export async function buildReportMarkdown(
  snapshot: EnvSnapshot | null,
  diagnoses: readonly Diagnosis[],
  verifyResults: readonly VerifyResult[] = [],
): Promise<string> {
  const report = await api.buildDiagnosticReport(snapshot, [...diagnoses], [...verifyResults]);
  return report.markdown;
}

export interface SaveFileDialogOptions {
  defaultPath: string;
}

/** The shell's native save dialog: the chosen path as given, or null when the user cancels. */
export function saveFileDialog(options: SaveFileDialogOptions): Promise<string | null> {
  return saveMarkdownDialog(options.defaultPath);
}

/**
 * Builds the report first, then asks where to save it and saves it there. The path goes to the
 * back end exactly as chosen: it refuses names without ".md" and folders that hold a tool's
 * settings, and masks secrets once more before writing.
 */
export async function exportReport(
  snapshot: EnvSnapshot | null,
  diagnoses: readonly Diagnosis[],
  verifyResults: readonly VerifyResult[] = [],
): Promise<ExportOutcome> {
  const markdown = await buildReportMarkdown(snapshot, diagnoses, verifyResults);
  const path = await saveFileDialog({ defaultPath: REPORT_FILE_NAME });
  if (path === null) return { kind: "cancelled" };
  await api.saveDiagnosticReport(path, markdown);
  return { kind: "saved", path };
}
