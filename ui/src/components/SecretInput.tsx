import { Eye, EyeOff, ShieldCheck } from "lucide-react";
import { memo, useId, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { Button } from "./Button";
import { Icon } from "./Icon";
import { InputRow } from "./InputRow";
import { plainInputProps } from "./plainInputProps";

export interface SecretInputProps {
  /** The input's id, for an owner that moves the focus into it; one of its own otherwise. */
  id?: string;
  label: ReactNode;
  /** The secret as its owner keeps it: when the owner empties it, the field empties too. */
  value: string;
  onChange: (text: string) => void;
  placeholder: string;
  showLabel: string;
  hideLabel: string;
  /** What becomes of the secret, under the field. */
  note: ReactNode;
  testId: string;
  toggleTestId: string;
  /** Buttons after the one that shows or hides what was typed. */
  actions?: ReactNode;
}

/** A secret typed by the user, hidden until asked, with a note on what becomes of it. */
export const SecretInput = memo(function SecretInput({ id, label, value, onChange, placeholder, showLabel, hideLabel, note, testId, toggleTestId, actions }: SecretInputProps) {
  const [shown, setShown] = useState(false);
  const ownId = useId();
  const inputId = id ?? ownId;
  // The input keeps what is typed itself: a controlled input would mirror the secret into its
  // value attribute, where any copy of the document would carry it. Its live value follows the
  // owner's instead.
  const input = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    if (input.current && input.current.value !== value) input.current.value = value;
  });
  return (
    <InputRow
      label={label}
      inputId={inputId}
      below={
        <p className="value-field__hint icon-line">
          <Icon of={ShieldCheck} size="sm" />
          {note}
        </p>
      }
      input={(naming) => (
        <input
          {...naming}
          ref={input}
          type={shown ? "text" : "password"}
          className="text-input text-input--mono"
          defaultValue=""
          placeholder={placeholder}
          onChange={(event) => onChange(event.target.value)}
          data-testid={testId}
          {...plainInputProps}
        />
      )}
    >
      <Button
        variant="secondary"
        size="sm"
        aria-pressed={shown}
        leftIcon={<Icon of={shown ? EyeOff : Eye} />}
        onClick={() => setShown((visible) => !visible)}
        data-testid={toggleTestId}
      >
        {shown ? hideLabel : showLabel}
      </Button>
      {actions}
    </InputRow>
  );
});
