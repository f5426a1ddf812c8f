#!/usr/bin/env node
// Writes the page's first screen as a static page, for the window benchmark to compare the program
// with: the built entry page (ui/dist) with its scripts taken out and the welcome screen's markup
// in the start language put into "root", beside the built style sheet and the logo. No script runs
// in it; it is rendered from the page's own components, so it stays the same screen as the page.
//
//   node scripts/first-screen.mjs <out-dir>      (after the page is built: npm run build)
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { createServer } from "vite";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const dist = join(root, "dist");
const out = process.argv[2];
if (!out) {
  console.error("usage: node scripts/first-screen.mjs <out-dir>");
  process.exit(2);
}
const entry = join(dist, "index.html");
if (!existsSync(entry)) {
  console.error(`missing ${entry}: build the page first (npm run build)`);
  process.exit(2);
}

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
  // The server renderer adds a preload hint for each image; the window's own rendering has none.
  markup = firstScreenMarkup().replace(/<link rel="preload"[^>]*>/g, "");
} finally {
  await server.close();
}

let page = readFileSync(entry, "utf8");
const scripts = /[ \t]*(?:<script\b[^>]*>[\s\S]*?<\/script>|<link\b[^>]*rel="modulepreload"[^>]*>)[ \t]*\n/g;
page = page.replace(scripts, "");
if (!page.includes('<div id="root"></div>')) throw new Error("the built entry page has no empty root element");
page = page.replace('<div id="root"></div>', () => `<div id="root">${markup}</div>`);

// The files the static page refers to: the style sheet, the icon and the images of the markup.
const referenced = new Set(
  [...page.matchAll(/\b(?:href|src)="\/([^"]+)"/g)].map((match) => match[1]).filter((path) => !path.endsWith(".js")),
);
mkdirSync(join(out, "assets"), { recursive: true });
for (const path of referenced) copyFileSync(join(dist, path), join(out, path));
writeFileSync(join(out, "index.html"), page);
console.log(`first screen: ${Buffer.byteLength(page)} bytes of markup, ${referenced.size} files beside it (${[...referenced].join(", ")})`);
