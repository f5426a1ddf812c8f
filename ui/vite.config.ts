import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

export default defineConfig({
  plugins: [react()],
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
    include: ["src/**/*.test.{ts,tsx}", "scripts/**/*.test.{ts,mjs}"],
    // Screens load as chunks of their own and render in jsdom: on a busy machine a test can need
    // well over the default five seconds without anything being wrong.
    testTimeout: 30000,
  },
});
