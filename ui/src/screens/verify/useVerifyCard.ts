import { useReducer, useRef } from "react";
import { useAppStore } from "../../app/appStore";
import { useStoredVerifyResults, useWizardStore, wizardStore } from "../../app/wizardStore";
import { api } from "../../bridge/api";
import type { Diagnosis, TerminalProcess, ToolKind, VerifyResult } from "../../bridge/types";
import { useAsyncCommand } from "../../bridge/useAsyncCommand";
import {
  binaryNameFor,
  buildVerifySymptoms,
  gatewayDefaultsFor,
  gatewayFieldsMissing,
  initialVerifyCard,
  isInsecureGatewayUrl,
  shownDiagnoses,
  verifyCardReducer,
  verifyRequest,
  verifyStepResultEvent,
  type GatewayFields,
} from "./verifyModel";

/**
 * One tool's verification: its command in a fresh session and, when asked, one request to the
 * gateway with a key typed for that request only. The key lives in this card alone and is
 * emptied as soon as the request leaves; only the newest answer of each call counts.
 */
export function useVerifyCard(tool: ToolKind) {
  const config = useAppStore((state) => state.config);
  const stored = useWizardStore((state) => state.verifyResults[tool]);
  const snapshot = useWizardStore((state) => state.snapshot);
  const verifyResults = useStoredVerifyResults();
  const defaults = gatewayDefaultsFor(config, tool);
  const [state, dispatch] = useReducer(verifyCardReducer, undefined, () => initialVerifyCard(defaults, stored));
  const verifyStartedAt = useRef(0);

  const diagnoseRunner = useAsyncCommand(api.runDiagnose, {
    onSuccess: (diagnoses: Diagnosis[]) => dispatch({ type: "diagnosed", diagnoses }),
  });
  const recheckRunner = useAsyncCommand(api.listRunningTerminals, {
    onSuccess: (terminals: TerminalProcess[]) => dispatch({ type: "terminals_rechecked", terminals }),
  });
  const verifyRunner = useAsyncCommand(api.verifySetup, {
    onSuccess: (result: VerifyResult) => {
      wizardStore.getState().setVerifyResult(tool, result);
      // A diagnosis still running belongs to the result this one replaces.
      diagnoseRunner.reset();
      dispatch({ type: "verified", ok: result.ok });
      void api.trackEvent(verifyStepResultEvent(result, performance.now() - verifyStartedAt.current)).catch(() => undefined);
    },
  });

  const { fields } = state;
  const missing = gatewayFieldsMissing(fields);

  const verify = () => {
    if (missing) {
      dispatch({ type: "verify_refused" });
      return;
    }
    const request = verifyRequest(tool, fields, defaults.protocol);
    dispatch({ type: "verify_sent" });
    verifyStartedAt.current = performance.now();
    void verifyRunner.run(request);
  };

  const runDiagnosis = () => {
    const result = wizardStore.getState().verifyResults[tool];
    if (!result) return;
    void diagnoseRunner.run({ symptoms: buildVerifySymptoms(result), snapshot: wizardStore.getState().snapshot });
  };

  return {
    stored,
    snapshot,
    verifyResults,
    binaryName: binaryNameFor(config, tool),
    protocol: defaults.protocol,
    fields,
    edit: (change: Partial<GatewayFields>) => dispatch({ type: "edit", change }),
    insecure: fields.enabled && isInsecureGatewayUrl(fields.baseUrl),
    missingShown: state.missingShown && missing,
    verify,
    verifying: verifyRunner.loading,
    verifyError: verifyRunner.error,
    diagnosis: shownDiagnoses(stored, state.extraDiagnoses),
    diagnosisOpen: state.diagnosisOpen,
    toggleDiagnosis: () => dispatch({ type: "diagnosis_toggled" }),
    runDiagnosis,
    diagnosing: diagnoseRunner.loading,
    diagnoseError: diagnoseRunner.error,
    terminals: state.recheckedTerminals ?? stored?.runningTerminals ?? [],
    rechecked: state.recheckedTerminals !== null,
    recheckTerminals: () => void recheckRunner.run(),
    rechecking: recheckRunner.loading,
    recheckError: recheckRunner.error,
  };
}
