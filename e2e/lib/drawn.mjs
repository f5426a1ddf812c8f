// What a text field draws. A field that holds an address with a password keeps its whole text as
// its value; while it has no focus, its own text is not drawn (transparent, with no caret) and the
// same text is laid over it, each user information covered by a mask (counted as "[REDACTED]").
import { execFileSync } from "node:child_process";

// Page script: `drawsOwnText(field)` tells whether the field draws its own text.
export const DRAWS_OWN_TEXT = `
  function drawsOwnText(field) {
    if (!field.hasAttribute('data-covered')) return true;
    const style = getComputedStyle(field);
    return style.webkitTextFillColor !== 'rgba(0, 0, 0, 0)' || style.caretColor !== 'rgba(0, 0, 0, 0)';
  }`;

// Page script: `drawnPieces(field)`, what the mask over a field draws in order: its texts (text
// nodes) and its masks (elements), each with the text it stands for in what is drawn.
export const DRAWN_PIECES = `
  function drawnPieces(field) {
    const mask = field.parentElement.querySelector('.masked-field__mask');
    const pieces = [];
    const walker = document.createTreeWalker(mask, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.nodeType === Node.TEXT_NODE) pieces.push({ node, text: node.textContent });
      else if (node.classList.contains('masked-field__hidden')) pieces.push({ node, text: '[REDACTED]' });
    }
    return pieces;
  }`;

// The text the field `selector` finds draws: the mask over it, or its own text.
export const drawnText = (driver, selector) =>
  driver.executeScript(
    `${DRAWS_OWN_TEXT}
     ${DRAWN_PIECES}
     const field = document.querySelector(arguments[0]);
     if (drawsOwnText(field)) return field.value;
     return drawnPieces(field).map((piece) => piece.text).join('');`,
    selector,
  );

// The [r, g, b] colours of a rectangle of a picture, row by row, each row a list.
export function pixelRows(file, { x, y, width, height }) {
  const out = execFileSync("convert", [file, "-crop", `${width}x${height}+${x}+${y}`, "+repage", "-depth", "8", "txt:-"], {
    encoding: "utf8",
    maxBuffer: 64 * 1024 * 1024,
  });
  const rows = Array.from({ length: height }, () => []);
  for (const p of out.matchAll(/^(\d+),(\d+): \((\d+),(\d+),(\d+)/gm)) rows[Number(p[2])][Number(p[1])] = p.slice(3, 6).map(Number);
  return rows;
}

// The distinct colours in rows of pixels, as "r,g,b".
export const coloursOf = (rows) => new Set(rows.flat().map((c) => c.join(",")));

// How many pixels differ between two pictures' rows of the same size.
export function differingPixels(a, b) {
  let count = 0;
  a.forEach((row, y) => row.forEach((c, x) => (count += c.join(",") === b[y][x].join(",") ? 0 : 1)));
  return count;
}
