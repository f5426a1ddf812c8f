#!/usr/bin/env node
// Writes the page's first screen into the built entry page (dist/index.html): the welcome screen's
// markup in the start language, rendered from the page's own components. The window paints it as
// soon as the document and its style sheet are in, before the entry script has run; the script
// then draws the same screen over it and takes over.
//
//   node scripts/prerender.mjs        (after vite build; part of npm run build)
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { createServer } from "vite";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const entry = join(root, "dist", "index.html");
const EMPTY_ROOT = '<div id="root"></div>';

const server = await createServer({
  root,
  logLevel: "silent",
  appType: "custom",
  server: { middlewareMode: true, hmr: false, ws: false },
  optimizeDeps: { noDiscovery: true, include: [] },
});
let markup;
try {
  const { firstScreenMarkup } = await server.ssrLoadModule("/scripts/firstScreen.tsx");
  markup = firstScreenMarkup();
} finally {
  await server.close();
}

const page = readFileSync(entry, "utf8");
if (!page.includes(EMPTY_ROOT)) throw new Error(`${entry} has no empty root element`);
// Marked until the application has drawn its own screen in its place.
writeFileSync(entry, page.replace(EMPTY_ROOT, () => `<div id="root" data-first-screen="">${markup}</div>`));
console.log(`first screen: ${Buffer.byteLength(markup)} bytes of markup written into dist/index.html`);
