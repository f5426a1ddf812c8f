import { useRef, useState, type ButtonHTMLAttributes, type MouseEvent, type ReactNode } from "react";
import { useNameInRow } from "./actsOn";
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
   * runs an installer or needs administrator rights: the page never gives it the focus by itself,
   * and it opens once per press. Its `onClick` may answer the opening's promise: until that has
   * settled, a press of the button does nothing.
   */
  opensOutside?: boolean;
  onClick?: (event: MouseEvent<HTMLButtonElement>) => unknown;
}

/**
 * Runs what a control that opens something outside does, unless its last opening is still on its
 * way: answers the handler to give the control.
 */
export function useOneOpeningAtATime<E>(open: ((event: E) => unknown) | undefined): (event: E) => void {
  const opening = useRef(false);
  return (event) => {
    if (opening.current || !open) return;
    const answer = open(event);
    if (!isPromiseLike(answer)) return;
    opening.current = true;
    const settled = () => {
      opening.current = false;
    };
    answer.then(settled, settled);
  };
}

const isPromiseLike = (value: unknown): value is PromiseLike<unknown> =>
  typeof value === "object" && value !== null && typeof (value as { then?: unknown }).then === "function";

/**
 * A button that cannot be pressed (disabled, or loading while its run goes on) is disabled
 * outright, unless it has the keyboard focus: the view would drop that to the page's body. Then it
 * keeps the focus and its ring, marked disabled for assistive technology and deaf to presses,
 * until it can be pressed again or the focus moves on.
 *
 * In a row that names what its controls act on (`ActsOn`), the button's accessible name is its own
 * text followed by the row's label, unless it is given a name of its own; its tooltip describes it.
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
  const { labelId, labelledBy } = useNameInRow(rest["aria-label"] !== undefined || rest["aria-labelledby"] !== undefined);
  const openOnce = useOneOpeningAtATime(onClick);
  const unpressable = disabled || loading;
  // The focus may also have come while the page was being drawn anew (a dialog giving it back as
  // it closes), when the handlers below do not hear of it: the button asks the page as well.
  const keepsFocus = unpressable && (focused || (self.current !== null && self.current === document.activeElement));
  return (
    <button
      {...rest}
      aria-labelledby={labelledBy ?? rest["aria-labelledby"]}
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
        else if (opensOutside) openOnce(event);
        else onClick?.(event);
      }}
    >
      {loading ? <Spinner size="sm" decorative /> : leftIcon}
      {labelId === undefined ? children : <span id={labelId}>{children}</span>}
    </button>
  );
}
