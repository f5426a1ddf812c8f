import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

/**
 * The entry script starts the application only after the first frame has been painted: the entry
 * page asks for the application's chunk and every chunk it imports right away, so they are fetched
 * and compiled while that frame is prepared.
 */
function preloadApplication(): Plugin {
  return {
    name: "preload-application",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, { bundle }) {
        if (!bundle) return;
        const chunkOf = (file: string) => {
          const output = bundle[file];
          return output?.type === "chunk" ? output : undefined;
        };
        const application = Object.values(bundle).find(
          (output) => output.type === "chunk" && output.moduleIds.some((id) => id.endsWith("/src/app/main.tsx")),
        );
        if (!application) throw new Error("the built page has no application chunk (src/app/main.tsx)");
        const files = new Set<string>();
        const add = (file: string) => {
          const chunk = chunkOf(file);
          if (!chunk || chunk.isEntry || files.has(file)) return;
          files.add(file);
          chunk.imports.forEach(add);
        };
        add(application.fileName);
        return [...files].map((file) => ({
          tag: "link",
          attrs: { rel: "modulepreload", crossorigin: true, href: `/${file}` },
          injectTo: "head" as const,
        }));
      },
    },
  };
}

export default defineConfig({
  plugins: [react(), preloadApplication()],
  base: "/",
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // The entry page names one script and one style sheet; the other screens,
    // panels and translations are chunks the first script fetches from the
    // page's own origin when they are first needed (the policy allows no
    // inline code, so nothing is inlined).
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
  test: {
    environment: "jsdom",
    setupFiles: ["src/test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}", "scripts/**/*.test.{ts,tsx,mjs}"],
    // Screens load as chunks of their own and render in jsdom: on a busy machine a test can need
    // well over the default five seconds without anything being wrong.
    testTimeout: 30000,
  },
});
