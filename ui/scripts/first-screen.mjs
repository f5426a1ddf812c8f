#!/usr/bin/env node
// Writes the page's first screen as a static page, for the window benchmark to compare the program
// with: the built entry page (ui/dist), which carries the welcome screen's markup in the start
// language (prerender.mjs), with its scripts taken out, beside the built style sheet and the logo.
// No script runs in it; it is rendered from the page's own components, so it stays the same screen
// as the page.
//
//   node scripts/first-screen.mjs <out-dir>      (after the page is built: npm run build)
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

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

let page = readFileSync(entry, "utf8");
const scripts = /[ \t]*(?:<script\b[^>]*>[\s\S]*?<\/script>|<link\b[^>]*rel="modulepreload"[^>]*>)[ \t]*\n/g;
page = page.replace(scripts, "");
if (!page.includes('<div id="root" data-first-screen="">')) throw new Error("the built entry page has no first screen in its root element");

// The files the static page refers to: the style sheet, the icon and the images of the markup.
const referenced = new Set(
  [...page.matchAll(/\b(?:href|src)="\/([^"]+)"/g)].map((match) => match[1]).filter((path) => !path.endsWith(".js")),
);
mkdirSync(join(out, "assets"), { recursive: true });
for (const path of referenced) copyFileSync(join(dist, path), join(out, path));
writeFileSync(join(out, "index.html"), page);
console.log(`first screen: ${Buffer.byteLength(page)} bytes of page, ${referenced.size} files beside it (${[...referenced].join(", ")})`);
