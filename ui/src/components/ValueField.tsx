import { Check, Copy, TriangleExclamationPoint } from "lucide-react";
import { memo, useId, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { ActsOn, useActsOn } from "./actsOn";
import { Button } from "./Button";
import { cx } from "./cx";
import { maskSecret } from "./format";
import { Icon } from "./Icon";
import { SteadyLabel } from "./SteadyLabel";
import { maskUrlPasswords } from "./urlPassword";
import { useCopy } from "./useCopy";

export interface ValueFieldProps {
  label?: ReactNode;
  value: string;
  mono?: boolean;
  secret?: boolean;
  hint?: ReactNode;
  actions?: ReactNode;
  className?: string;
}

/**
 * A read-only value with a copy button; the copy always takes the real value. What is drawn never
 * shows a secret: a secret value masked, and an address's password masked in any value.
 */
export const ValueField = memo(function ValueField({ label, value, mono = true, secret = false, hint, actions, className }: ValueFieldProps) {
  const { t } = useTranslation();
  const { copied, failed, copy } = useCopy();
  const labelId = useId();
  const noteId = useId();
  const shown = maskUrlPasswords(secret ? maskSecret(value) : value, "value");
  // Copy and the value's own actions act on the value its label names, of what the row around it
  // names (the same value on two cards: "Command that will run" of each tool).
  const outer = useActsOn();
  const actsOn = label ? (outer === null ? labelId : `${labelId} ${outer}`) : outer;

  return (
    <ActsOn.Provider value={actsOn}>
      <div className={cx("value-field", className)}>
        {label && (
          <div id={labelId} className="value-field__label">
            {label}
          </div>
        )}
        <div className="value-field__row">
          <div
            className={cx("value-field__value", mono && "value-field__value--mono")}
            data-selectable=""
            aria-labelledby={label ? labelId : undefined}
            aria-describedby={secret ? noteId : undefined}
          >
            {shown === "" ? <span className="value-field__empty">—</span> : shown}
          </div>
          {/* The value's own actions come first, so that Copy ends every row at the same place. */}
          {actions}
          <Button
            variant="secondary"
            size="sm"
            leftIcon={copied ? <Icon of={Check} tone="success" /> : <Icon of={Copy} />}
            onClick={() => void copy(value)}
          >
            {/* As wide copied as before, so that the value box and the buttons beside it stay put. */}
            <SteadyLabel labels={[t("actions.copy"), t("actions.copied")]} shown={copied ? t("actions.copied") : t("actions.copy")} />
          </Button>
        </div>
        {secret && (
          <p id={noteId} className="value-field__note">
            {t("ui.secretMasked")}
          </p>
        )}
        {hint && <p className="value-field__hint">{hint}</p>}
        <div role="status" aria-live="polite" className={cx("value-field__status", !failed && "visually-hidden")}>
          {copied && t("actions.copied")}
          {failed && (
            <>
              <Icon of={TriangleExclamationPoint} tone="warning" />
              {t("ui.copyFailed")}
            </>
          )}
        </div>
      </div>
    </ActsOn.Provider>
  );
});
