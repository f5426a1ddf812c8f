import { useId, useRef, useState, type ButtonHTMLAttributes, type ReactNode } from "react";
import { useActsOn } from "./actsOn";
import { cx } from "./cx";
import { Spinner } from "./Spinner";

export type ButtonVariant = "primary" | "secondary" | "ghost" | "danger";
export type ButtonSize = "md" | "sm";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  leftIcon?: ReactNode;
  loading?: boolean;
  /**
   * The button opens something outside the window (a browser, a downloaded file, a system page),
   * runs an installer or needs administrator rights: the page never gives it the focus by itself.
   */
  opensOutside?: boolean;
}

/**
 * A button that cannot be pressed (disabled, or loading while its run goes on) is disabled
 * outright, unless it has the keyboard focus: the view would drop that to the page's body. Then it
 * keeps the focus and its ring, marked disabled for assistive technology and deaf to presses,
 * until it can be pressed again or the focus moves on.
 *
 * In a row that names what its controls act on (`ActsOn`), the button's accessible name is its own
 * text followed by the row's label, unless it is given a name of its own.
 */
export function Button({
  variant = "primary",
  size = "md",
  leftIcon,
  loading = false,
  opensOutside = false,
  disabled = false,
  type = "button",
  className,
  children,
  onClick,
  onFocus,
  onBlur,
  ...rest
}: ButtonProps) {
  const self = useRef<HTMLButtonElement>(null);
  const [focused, setFocused] = useState(false);
  const ownId = useId();
  const row = useActsOn();
  const named = rest["aria-label"] !== undefined || rest["aria-labelledby"] !== undefined;
  const id = rest.id ?? (row !== null && !named ? ownId : undefined);
  const unpressable = disabled || loading;
  // The focus may also have come while the page was being drawn anew (a dialog giving it back as
  // it closes), when the handlers below do not hear of it: the button asks the page as well.
  const keepsFocus = unpressable && (focused || (self.current !== null && self.current === document.activeElement));
  return (
    <button
      {...rest}
      id={id}
      aria-labelledby={row !== null && !named ? `${id} ${row}` : rest["aria-labelledby"]}
      ref={self}
      type={type}
      disabled={unpressable && !keepsFocus}
      aria-disabled={keepsFocus || undefined}
      aria-busy={loading || undefined}
      data-opens-outside={opensOutside ? "" : undefined}
      className={cx("button", `button--${variant}`, `button--${size}`, className)}
      onFocus={(event) => {
        setFocused(true);
        onFocus?.(event);
      }}
      onBlur={(event) => {
        // The window losing the focus leaves the button the page's focused element.
        setFocused(document.activeElement === event.currentTarget);
        onBlur?.(event);
      }}
      onClick={(event) => {
        if (unpressable) event.preventDefault();
        else onClick?.(event);
      }}
    >
      {loading ? <Spinner size="sm" decorative /> : leftIcon}
      {children}
    </button>
  );
}
