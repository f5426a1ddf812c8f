import { useState, type ChangeEvent } from "react";
import { maskUrlPasswords, type DrawnText } from "./urlPassword";

type TextField = HTMLInputElement | HTMLTextAreaElement;

export interface MaskedFieldProps {
  value: string;
  onFocus: () => void;
  onBlur: () => void;
  onChange: (event: ChangeEvent<TextField>) => void;
}

/**
 * The props of a text field that holds addresses: it draws their passwords masked while it does
 * not have the focus, and the whole text while the user edits it, so typing, pasting, undo and the
 * caret work on exactly what will be used. Leaving the field changes only what is drawn; a change
 * to a masked text (one made without the focus) is dropped, so a mask never becomes the value.
 */
export function useMaskedUnlessFocused(value: string, onChange: (text: string) => void, kind: DrawnText): MaskedFieldProps {
  const [focused, setFocused] = useState(false);
  const drawn = focused ? value : maskUrlPasswords(value, kind);
  return {
    value: drawn,
    onFocus: () => setFocused(true),
    onBlur: () => setFocused(false),
    onChange: (event) => {
      if (drawn === value) onChange(event.target.value);
    },
  };
}
