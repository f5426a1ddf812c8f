import { invoke } from "./shell";

// Messages to the shell's own facilities (not commands of the program). The
// names are the shell's; the page's grant allows exactly these and the two
// event messages in events.ts.

export const SHELL_MESSAGES = {
  listen: "plugin:event|listen",
  unlisten: "plugin:event|unlisten",
  writeText: "plugin:clipboard-manager|write_text",
  save: "plugin:dialog|save",
} as const;

/** Writes text to the system clipboard through the shell. */
export function writeClipboardText(text: string): Promise<void> {
  return invoke<unknown>(SHELL_MESSAGES.writeText, { text }).then(() => undefined);
}

/** Opens the native save dialog for a Markdown file; resolves to the chosen path, or null on cancel. */
export function saveMarkdownDialog(defaultPath: string): Promise<string | null> {
  return invoke<string | null>(SHELL_MESSAGES.save, {
    options: { defaultPath, filters: [{ name: "Markdown", extensions: ["md"] }] },
  }).then((path) => (typeof path === "string" ? path : null));
}
