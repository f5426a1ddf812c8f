import { MASKED_USER_INFO } from "../components/urlPassword";

/**
 * What a text field draws: while the mask is laid over it (its own text then is not drawn), the
 * mask's texts, each covered user information counted as the mask text; else its value.
 */
export function drawnText(field: HTMLInputElement | HTMLTextAreaElement): string {
  if (!field.hasAttribute("data-covered")) return field.value;
  const mask = field.parentElement?.querySelector(".masked-field__mask");
  if (!mask) return "";
  let drawn = "";
  const walker = document.createTreeWalker(mask, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.nodeType === Node.TEXT_NODE) drawn += node.textContent ?? "";
    else if ((node as Element).classList.contains("masked-field__hidden")) drawn += MASKED_USER_INFO;
  }
  return drawn;
}
