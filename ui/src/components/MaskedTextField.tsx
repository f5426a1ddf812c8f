import {
  useLayoutEffect,
  useRef,
  useState,
  type ChangeEvent,
  type CSSProperties,
  type InputHTMLAttributes,
  type ReactNode,
  type RefObject,
  type TextareaHTMLAttributes,
} from "react";
import { cx } from "./cx";
import { fieldTextWidth, hiddenWidth } from "./fieldTextWidth";
import { maskedSpans, type DrawnText, type UserInfoAt } from "./urlPassword";

type TextField = HTMLInputElement | HTMLTextAreaElement;

// What the mask takes over from the field, so that each character of its text lies where the
// field's own text lies. Not its colour: the field and the mask both take theirs from the wrapper
// (masked-field.css), so the mask draws in the field's colour at every moment, whatever scheme,
// state or style the field comes to have after the mask was placed.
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
];
const PADDINGS = ["padding-top", "padding-right", "padding-bottom", "padding-left"];

const px = (value: string) => parseFloat(value) || 0;

/**
 * Clips the mask where the field clips its own text and scrolls its text as the field's is
 * scrolled. A single-line field draws its one line centred in its content box and clips it there;
 * a text area scrolls its padding box, scroll bars left free.
 */
function placeMask(field: TextField, mask: HTMLElement, text: HTMLElement) {
  const style = getComputedStyle(field);
  for (const name of FIELD_TEXT_STYLES) mask.style.setProperty(name, style.getPropertyValue(name));
  const border = {
    top: px(style.borderTopWidth),
    right: px(style.borderRightWidth),
    bottom: px(style.borderBottomWidth),
    left: px(style.borderLeftWidth),
  };
  const padding = {
    top: px(style.paddingTop),
    right: px(style.paddingRight),
    bottom: px(style.paddingBottom),
    left: px(style.paddingLeft),
  };
  if (field instanceof HTMLInputElement) {
    const height = px(style.height) - (style.boxSizing === "border-box" ? border.top + border.bottom + padding.top + padding.bottom : 0);
    setInsets(mask, {
      top: border.top + padding.top,
      right: border.right + padding.right,
      bottom: border.bottom + padding.bottom,
      left: border.left + padding.left,
    });
    text.style.whiteSpace = "pre";
    text.style.lineHeight = `${Math.max(height, 0)}px`;
    text.style.left = `${-field.scrollLeft}px`;
    text.style.top = "0px";
  } else {
    // The scroll bars take what the padding box leaves of the border box.
    const bars = {
      right: Math.max(field.offsetWidth - field.clientWidth - field.clientLeft - Math.round(border.right), 0),
      bottom: Math.max(field.offsetHeight - field.clientHeight - field.clientTop - Math.round(border.bottom), 0),
    };
    setInsets(mask, { top: border.top, right: border.right + bars.right, bottom: border.bottom + bars.bottom, left: border.left });
    for (const name of PADDINGS) text.style.setProperty(name, style.getPropertyValue(name));
    text.style.left = `${-field.scrollLeft}px`;
    text.style.top = `${-field.scrollTop}px`;
  }
}

function setInsets(element: HTMLElement, insets: { top: number; right: number; bottom: number; left: number }) {
  for (const [side, value] of Object.entries(insets)) element.style.setProperty(side, `${value}px`);
}

/** How many characters a user information has, each counted once however it is encoded. */
const characterCount = (value: string, { start, end }: UserInfoAt) => [...value.slice(start, end)].length;

/** Gives each mask the width of the user information it covers, as the field lays out its text. */
function sizeHiddenParts(field: TextField, text: HTMLElement, value: string, hidden: readonly UserInfoAt[]) {
  const width = fieldTextWidth(getComputedStyle(field));
  const parts = text.querySelectorAll<HTMLElement>(".masked-field__hidden");
  let from = 0;
  hidden.forEach((userInfo, at) => {
    const part = parts[at];
    if (part === undefined) return;
    // Where the page cannot measure text, a character of a fixed-width font is as wide as a "0".
    part.style.width =
      width === null
        ? `${characterCount(value, userInfo)}ch`
        : `${hiddenWidth(width, value, from, userInfo.start, userInfo.end)}px`;
    from = userInfo.end;
  });
}

/** The field's text as the mask lays it out: the characters around each user information, and a mask in its place. */
function maskedLayout(value: string, hidden: readonly UserInfoAt[]): ReactNode[] {
  const out: ReactNode[] = [];
  let copied = 0;
  for (const userInfo of hidden) {
    out.push(value.slice(copied, userInfo.start));
    const characters = characterCount(value, userInfo);
    out.push(
      <span key={userInfo.start} className="masked-field__hidden" style={{ "--hidden-characters": characters } as CSSProperties} />,
    );
    copied = userInfo.end;
  }
  out.push(value.slice(copied));
  return out;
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
    "data-covered"?: "";
  };
  /** The masked text drawn over the field while it is covered. */
  mask: ReactNode;
}

/**
 * A field that holds addresses keeps its whole text as its value at all times, so typing, undo and
 * the caret work on exactly what will be used, and leaving the field loses no undo step. While it
 * has no focus and its text holds a password, its own text is not drawn: the same text is laid
 * out over it in the same place, with each user information left undrawn and covered by a mask.
 * The field itself takes every press, so a click, a drag or a double-click acts on its own text
 * just where it acts on a field that draws it.
 */
function useMaskedField<F extends TextField>(
  value: string,
  onChange: (text: string) => void,
  kind: DrawnText,
  className: string | undefined,
): MaskedField<F> {
  const fieldRef = useRef<F>(null);
  const maskRef = useRef<HTMLDivElement>(null);
  const textRef = useRef<HTMLDivElement>(null);
  const [focused, setFocused] = useState(false);
  const hidden = maskedSpans(value, kind);
  const covered = !focused && hidden.length > 0;

  useLayoutEffect(() => {
    if (fieldRef.current !== null && document.activeElement === fieldRef.current) setFocused(true);
  }, []);

  useLayoutEffect(() => {
    const field = fieldRef.current;
    const mask = maskRef.current;
    const text = textRef.current;
    if (!covered || field === null || mask === null || text === null) return undefined;
    const place = () => placeMask(field, mask, text);
    const size = () => sizeHiddenParts(field, text, value, maskedSpans(value, kind));
    place();
    size();
    const resized = typeof ResizeObserver === "function" ? new ResizeObserver(place) : null;
    resized?.observe(field);
    field.addEventListener("scroll", place);
    // A font that arrives later lays the text out anew.
    document.fonts?.addEventListener("loadingdone", size);
    return () => {
      resized?.disconnect();
      field.removeEventListener("scroll", place);
      document.fonts?.removeEventListener("loadingdone", size);
    };
  }, [covered, value, kind]);

  return {
    fieldProps: {
      ref: fieldRef,
      className: cx(className, covered && "masked-field__covered"),
      value,
      onChange: (event) => onChange(event.target.value),
      onFocus: () => setFocused(true),
      onBlur: () => setFocused(false),
      ...(covered ? { "data-covered": "" as const } : {}),
    },
    mask: covered && (
      <div ref={maskRef} className="masked-field__mask" aria-hidden="true" data-testid="masked-field-mask">
        <div ref={textRef} className="masked-field__text">
          {maskedLayout(value, hidden)}
        </div>
      </div>
    ),
  };
}

type OwnProps = "value" | "onChange" | "onFocus" | "onBlur";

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
