import type { ToolKind, VerifyResult } from "../bridge/types";

/** A tool's verification: passed or not, with the version its program printed (if any). */
export function verifyResult(tool: ToolKind, ok: boolean, version: string | null = null): VerifyResult {
  return {
    tool,
    cli: { ok, version, path: null, outputTail: null, errorClass: ok ? null : "command_not_found" },
    gateway: null,
    runningTerminals: [],
    ok,
    diagnoses: [],
  };
}
