import {
  useLayoutEffect,
  useRef,
  useState,
  type ChangeEvent,
  type InputHTMLAttributes,
  type MouseEvent,
  type ReactNode,
  type RefObject,
  type TextareaHTMLAttributes,
} from "react";
import { cx } from "./cx";
import { maskUrlPasswords, wholeIndexOfDrawn, type DrawnText } from "./urlPassword";

type TextField = HTMLInputElement | HTMLTextAreaElement;

// What the mask takes over from the field, so that each character of its text lies where the
// field's own text would put it.
const FIELD_TEXT_STYLES = [
  "font-family",
  "font-size",
  "font-weight",
  "font-style",
  "font-stretch",
  "font-variant",
  "font-feature-settings",
  "font-kerning",
  "letter-spacing",
  "word-spacing",
  "text-transform",
  "text-indent",
  "text-align",
  "tab-size",
  "direction",
  "line-height",
  "white-space",
  "overflow-wrap",
  "word-break",
  "padding-top",
  "padding-right",
  "padding-bottom",
  "padding-left",
];

/** Lays the mask over the field's padding box (its scroll bars stay free) and scrolls it as the field is scrolled. */
function placeMask(field: TextField, mask: HTMLElement) {
  const style = getComputedStyle(field);
  for (const name of FIELD_TEXT_STYLES) mask.style.setProperty(name, style.getPropertyValue(name));
  mask.style.left = `${field.offsetLeft + field.clientLeft}px`;
  mask.style.top = `${field.offsetTop + field.clientTop}px`;
  mask.style.width = `${field.clientWidth}px`;
  mask.style.height = `${field.clientHeight}px`;
  if (field instanceof HTMLInputElement) {
    // A single-line field draws its one line centred in its content box.
    const content = field.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
    mask.style.whiteSpace = "pre";
    mask.style.lineHeight = `${Math.max(content, 0)}px`;
  }
  mask.scrollLeft = field.scrollLeft;
  mask.scrollTop = field.scrollTop;
}

/** The place in the mask's text under a point of the window; its end when the point is on none of it. */
function drawnIndexAt(mask: HTMLElement, x: number, y: number, length: number): number {
  if (typeof document.caretRangeFromPoint !== "function") return length;
  // The mask lets every pointer through to the field and its text is not selectable: for this
  // one look it is both, so that the point finds a place in it.
  mask.style.pointerEvents = "auto";
  mask.style.setProperty("-webkit-user-select", "text");
  mask.style.userSelect = "text";
  let range: Range | null;
  try {
    range = document.caretRangeFromPoint(x, y);
  } finally {
    mask.style.pointerEvents = "";
    mask.style.removeProperty("-webkit-user-select");
    mask.style.userSelect = "";
  }
  if (range === null || !mask.contains(range.startContainer)) return length;
  if (range.startContainer.nodeType === Node.TEXT_NODE) return Math.min(range.startOffset, length);
  return range.startOffset === 0 ? 0 : length;
}

interface MaskedField<F extends TextField> {
  /** What the field itself is given: its whole value, always, and the handlers that draw the mask. */
  fieldProps: {
    ref: RefObject<F | null>;
    className: string | undefined;
    value: string;
    onChange: (event: ChangeEvent<F>) => void;
    onFocus: () => void;
    onBlur: () => void;
    onMouseDown: (event: MouseEvent<F>) => void;
    "data-covered"?: "";
  };
  /** The masked text drawn over the field while it is covered. */
  mask: ReactNode;
}

/**
 * A field that holds addresses keeps its whole text as its value at all times, so typing, undo and
 * the caret work on exactly what will be used, and leaving the field loses no undo step. While it
 * has no focus and its text holds a password, its own text is not drawn and the masked text is
 * drawn over it in the same place; a click on it puts the caret on the character clicked.
 */
function useMaskedField<F extends TextField>(
  value: string,
  onChange: (text: string) => void,
  kind: DrawnText,
  className: string | undefined,
): MaskedField<F> {
  const fieldRef = useRef<F>(null);
  const maskRef = useRef<HTMLDivElement>(null);
  const [focused, setFocused] = useState(false);
  const drawn = maskUrlPasswords(value, kind);
  const covered = !focused && drawn !== value;

  useLayoutEffect(() => {
    if (fieldRef.current !== null && document.activeElement === fieldRef.current) setFocused(true);
  }, []);

  useLayoutEffect(() => {
    const field = fieldRef.current;
    const mask = maskRef.current;
    if (!covered || field === null || mask === null) return undefined;
    const place = () => placeMask(field, mask);
    place();
    const resized = typeof ResizeObserver === "function" ? new ResizeObserver(place) : null;
    resized?.observe(field);
    field.addEventListener("scroll", place);
    return () => {
      resized?.disconnect();
      field.removeEventListener("scroll", place);
    };
  }, [covered, drawn]);

  const onMouseDown = (event: MouseEvent<F>) => {
    const field = fieldRef.current;
    const mask = maskRef.current;
    if (!covered || event.button !== 0 || field === null || mask === null) return;
    const box = field.getBoundingClientRect();
    const x = event.clientX - box.left - field.clientLeft;
    const y = event.clientY - box.top - field.clientTop;
    if (x >= field.clientWidth || y >= field.clientHeight) return; // a scroll bar
    event.preventDefault();
    const at = wholeIndexOfDrawn(value, kind, drawnIndexAt(mask, event.clientX, event.clientY, drawn.length));
    field.focus();
    field.setSelectionRange(at, at);
  };

  return {
    fieldProps: {
      ref: fieldRef,
      className: cx(className, covered && "masked-field__covered"),
      value,
      onChange: (event) => onChange(event.target.value),
      onFocus: () => setFocused(true),
      onBlur: () => setFocused(false),
      onMouseDown,
      ...(covered ? { "data-covered": "" as const } : {}),
    },
    mask: covered && (
      <div ref={maskRef} className="masked-field__mask" aria-hidden="true" data-testid="masked-field-mask">
        {drawn}
      </div>
    ),
  };
}

type OwnProps = "value" | "onChange" | "onFocus" | "onBlur" | "onMouseDown";

export interface MaskedInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, OwnProps> {
  value: string;
  onChange: (text: string) => void;
}

/** A single-line field holding one address, drawn with its password masked while it has no focus. */
export function MaskedInput({ value, onChange, className, ...rest }: MaskedInputProps) {
  const field = useMaskedField<HTMLInputElement>(value, onChange, "value", className);
  return (
    <div className="masked-field">
      <input {...rest} {...field.fieldProps} />
      {field.mask}
    </div>
  );
}

export interface MaskedTextAreaProps extends Omit<TextareaHTMLAttributes<HTMLTextAreaElement>, OwnProps> {
  value: string;
  onChange: (text: string) => void;
}

/** A text area whose text mentions addresses, drawn with their passwords masked while it has no focus. */
export function MaskedTextArea({ value, onChange, className, ...rest }: MaskedTextAreaProps) {
  const field = useMaskedField<HTMLTextAreaElement>(value, onChange, "text", className);
  return (
    <div className="masked-field">
      <textarea {...rest} {...field.fieldProps} />
      {field.mask}
    </div>
  );
}
