/** Typing aids that would change or remember a value are off in every field that takes one. */
export const plainInputProps = {
  autoComplete: "off",
  autoCapitalize: "off",
  autoCorrect: "off",
  spellCheck: false,
} as const;
