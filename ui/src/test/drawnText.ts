/**
 * What a text field draws: while the masked text is laid over it (its own text then is not drawn),
 * the mask's text; else its value.
 */
export function drawnText(field: HTMLInputElement | HTMLTextAreaElement): string {
  if (!field.hasAttribute("data-covered")) return field.value;
  return field.parentElement?.querySelector(".masked-field__mask")?.textContent ?? "";
}
