import { useEffect, useId, useLayoutEffect, useRef, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { Button } from "./Button";
import { controlWithFocus, dialogParts, holdPlace, OPENS_OUTSIDE, passReturnsOn, returnFocusTo, tabbables, withDialog } from "./focusKeeper";
import { keyName } from "./keyName";
import { focusFromPage } from "./onePress";

export interface ConfirmDialogProps {
  open: boolean;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  confirmLabel?: ReactNode;
  cancelLabel?: ReactNode;
  danger?: boolean;
  confirmLoading?: boolean;
  /** The confirm button opens something outside the window: the dialog never gives it the focus itself. */
  confirmOpensOutside?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
  /** Stable handle for end-to-end tests: the dialog, "<id>-confirm" and "<id>-cancel". */
  testId?: string;
}

/** The modal dialog every plan passes before the machine is changed. */
export function ConfirmDialog(props: ConfirmDialogProps) {
  if (!props.open) return null;
  return createPortal(<OpenDialog {...props} />, document.body);
}

function OpenDialog({
  title,
  description,
  children,
  confirmLabel,
  cancelLabel,
  danger = false,
  confirmLoading = false,
  confirmOpensOutside = false,
  onConfirm,
  onCancel,
  testId,
}: ConfirmDialogProps) {
  const { t } = useTranslation();
  const dialogRef = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const descriptionId = useId();

  // The control that opened the dialog gets the focus back when it closes: also one that was busy
  // as the dialog opened (it takes the focus once it can), or its neighbour when it went away. The
  // focus goes back before the dialog leaves the page, so that it never falls to the page's body;
  // a focus in what stands beside the dialog (help opened from it) stays where the user reads.
  // While the dialog is open, a focus that lands behind it is brought back into it.
  useLayoutEffect(() => {
    const opener = controlWithFocus();
    const release = holdPlace(opener);
    const dialog = dialogRef.current;
    const focusInside = () => {
      const first = dialog?.querySelector<HTMLElement>(`button:not([disabled]):not(${OPENS_OUTSIDE})`);
      focusFromPage(first ?? dialog);
    };
    focusInside();
    const keepInside = (event: FocusEvent) => {
      if (dialog && event.target instanceof Node && !withDialog(dialog, event.target)) focusInside();
    };
    document.addEventListener("focusin", keepInside);
    return () => {
      document.removeEventListener("focusin", keepInside);
      passReturnsOn(dialog, opener);
      const active = document.activeElement;
      const besideIt = dialog !== null && active !== null && !dialog.contains(active) && withDialog(dialog, active);
      if (!besideIt) returnFocusTo(opener);
      release();
    };
  }, []);

  // Tab, pressed in the dialog or beside it, goes round the dialog's controls and those beside it.
  useEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      const active = document.activeElement;
      if (keyName(event) !== "Tab" || !(active instanceof Node)) return;
      const parts = dialogParts(dialog);
      const at = parts.findIndex((part) => part.contains(active));
      if (at < 0) return;
      const controls = parts.map(tabbables);
      const own = controls[at]!;
      // Inside a part the key works as usual; from its end it goes on to the next part's.
      const leaving = event.shiftKey ? active === parts[at] || active === own[0] : own.length === 0 || active === own.at(-1);
      if (!leaving) return;
      event.preventDefault();
      for (let step = 1; step <= parts.length; step += 1) {
        const next = controls[(at + (event.shiftKey ? parts.length - step : step)) % parts.length]!;
        if (next.length > 0) {
          (event.shiftKey ? next.at(-1)! : next[0]!).focus();
          return;
        }
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (keyName(event) !== "Escape") return;
    event.stopPropagation();
    event.preventDefault();
    onCancel();
  };

  const onBackdropMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget) onCancel();
  };

  return (
    <div className="dialog-backdrop" onMouseDown={onBackdropMouseDown}>
      <div
        ref={dialogRef}
        className="dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={description ? descriptionId : undefined}
        tabIndex={-1}
        data-testid={testId}
        onKeyDown={onKeyDown}
      >
        <h2 id={titleId} className="dialog__title">
          {title}
        </h2>
        {description && (
          <p id={descriptionId} className="dialog__description">
            {description}
          </p>
        )}
        {children && <div className="dialog__body">{children}</div>}
        <div className="dialog__footer">
          <Button variant="secondary" onClick={onCancel} data-testid={testId && `${testId}-cancel`}>
            {cancelLabel ?? t("actions.cancel")}
          </Button>
          <Button
            variant={danger ? "danger" : "primary"}
            loading={confirmLoading}
            opensOutside={confirmOpensOutside}
            onClick={onConfirm}
            data-testid={testId && `${testId}-confirm`}
          >
            {confirmLabel ?? t("actions.confirm")}
          </Button>
        </div>
      </div>
    </div>
  );
}
