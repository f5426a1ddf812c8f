// What a text field draws. A field that holds an address with a password keeps its whole text as
// its value; while it has no focus, its own text is not drawn (transparent, with no caret) and the
// masked text is laid over it.

// Page script: `drawsOwnText(field)` tells whether the field draws its own text.
export const DRAWS_OWN_TEXT = `
  function drawsOwnText(field) {
    if (!field.hasAttribute('data-covered')) return true;
    const style = getComputedStyle(field);
    return style.webkitTextFillColor !== 'rgba(0, 0, 0, 0)' || style.caretColor !== 'rgba(0, 0, 0, 0)';
  }`;

// The text the field `selector` finds draws: the mask over it, or its own text.
export const drawnText = (driver, selector) =>
  driver.executeScript(
    `${DRAWS_OWN_TEXT}
     const field = document.querySelector(arguments[0]);
     if (drawsOwnText(field)) return field.value;
     return field.parentElement.querySelector('.masked-field__mask').textContent;`,
    selector,
  );
