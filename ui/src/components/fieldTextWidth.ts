/**
 * How wide a text is in a field's font, as the field lays out its own text: what a masked field
 * needs to leave exactly the room of the characters it does not draw. The text is measured off
 * screen and never enters the document.
 */
export type TextWidth = (text: string) => number;

/** The widths of texts in the font of the field `style` describes; null where the page cannot measure text. */
export function fieldTextWidth(style: CSSStyleDeclaration): TextWidth | null {
  if (typeof OffscreenCanvas !== "function") return null;
  const context = new OffscreenCanvas(1, 1).getContext("2d");
  if (context === null) return null;
  context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  context.fontKerning = style.fontKerning === "none" ? "none" : style.fontKerning === "normal" ? "normal" : "auto";
  context.letterSpacing = spacing(style.letterSpacing);
  context.wordSpacing = spacing(style.wordSpacing);
  return (text) => context.measureText(text).width;
}

const spacing = (value: string) => (value === "normal" || value === "" ? "0px" : value);

/**
 * The width a hidden part `[start, end)` of `text` takes where it lies: what the line up to its end
 * takes beyond what it takes up to its start, both measured from `from` (no earlier than the line's
 * start, its last tab or the previous hidden part), so that what follows lies where the field
 * puts it.
 */
export function hiddenWidth(width: TextWidth, text: string, from: number, start: number, end: number): number {
  const lineFrom = Math.max(from, text.lastIndexOf("\n", start - 1) + 1, text.lastIndexOf("\t", start - 1) + 1);
  return width(text.slice(lineFrom, end)) - width(text.slice(lineFrom, start));
}
