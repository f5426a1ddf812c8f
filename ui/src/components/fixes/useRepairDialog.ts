import { useEffect, useRef, useState } from "react";

export type RepairDialogState<P> = { kind: "planning" } | { kind: "ready"; plan: P } | { kind: "applying"; plan: P };

export interface RepairDialogCallbacks<R> {
  onApplied: (result: R) => void;
  onError: (error: unknown) => void;
  onClose: () => void;
}

/**
 * Plan, show, confirm, apply for one repair dialog. The plan is asked for when
 * the dialog opens and again when `requestKey` changes; an answer for a closed
 * dialog or an older request is dropped. Confirm sends back the very plan
 * object that arrived. An apply call is never dropped: its result or failure
 * reaches the callbacks even after the dialog was cancelled, and only a dialog
 * that is still open closes itself afterwards.
 */
export function useRepairDialog<P, R>(
  requestKey: string,
  makePlan: () => Promise<P>,
  applyPlan: (plan: P) => Promise<R>,
  callbacks: RepairDialogCallbacks<R>,
) {
  const [state, setState] = useState<RepairDialogState<P>>({ kind: "planning" });
  const latest = useRef({ makePlan, applyPlan, callbacks });
  latest.current = { makePlan, applyPlan, callbacks };
  const open = useRef(true);

  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  useEffect(() => {
    let current = true;
    setState({ kind: "planning" });
    latest.current.makePlan().then(
      (plan) => {
        if (current) setState({ kind: "ready", plan });
      },
      (failure: unknown) => {
        if (!current) return;
        const { onError, onClose } = latest.current.callbacks;
        onError(failure);
        onClose();
      },
    );
    return () => {
      current = false;
    };
  }, [requestKey]);

  const confirm = () => {
    if (state.kind !== "ready") return;
    const { plan } = state;
    setState({ kind: "applying", plan });
    const { applyPlan: apply, callbacks: done } = latest.current;
    apply(plan).then(
      (result) => {
        done.onApplied(result);
        if (open.current) done.onClose();
      },
      (failure: unknown) => {
        done.onError(failure);
        if (open.current) done.onClose();
      },
    );
  };

  return { state, confirm };
}
