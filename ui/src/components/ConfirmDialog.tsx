import { useId, useLayoutEffect, useRef, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { Button } from "./Button";
import { controlWithFocus, holdPlace, returnFocusTo, tabbables } from "./focusKeeper";

export interface ConfirmDialogProps {
  open: boolean;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  confirmLabel?: ReactNode;
  cancelLabel?: ReactNode;
  danger?: boolean;
  confirmLoading?: boolean;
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
  // focus goes back before the dialog leaves the page, so that it never falls to the page's body.
  useLayoutEffect(() => {
    const opener = controlWithFocus();
    const release = holdPlace(opener);
    const dialog = dialogRef.current;
    if (dialog) {
      const first = dialog.querySelector<HTMLElement>("button:not([disabled])");
      (first ?? dialog).focus();
    }
    return () => {
      returnFocusTo(opener);
      release();
    };
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    if (event.key === "Escape") {
      event.stopPropagation();
      event.preventDefault();
      onCancel();
      return;
    }
    if (event.key !== "Tab") return;
    const items = tabbables(dialog);
    if (items.length === 0) {
      event.preventDefault();
      return;
    }
    const first = items[0]!;
    const last = items[items.length - 1]!;
    const active = document.activeElement;
    if (event.shiftKey && (active === first || active === dialog)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && active === last) {
      event.preventDefault();
      first.focus();
    }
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
