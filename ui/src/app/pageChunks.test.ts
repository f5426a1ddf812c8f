// @vitest-environment node
import { fileURLToPath } from "node:url";
import type { OutputAsset, OutputChunk, RollupOutput } from "rollup";
import { build } from "vite";
import { beforeAll, describe, expect, it } from "vitest";

const root = fileURLToPath(new URL("../..", import.meta.url));

// The page as the program stores it, built in memory.
let chunks: OutputChunk[] = [];
let entryPage = "";
beforeAll(async () => {
  const output = (await build({
    root,
    logLevel: "silent",
    build: { write: false, minify: false, emptyOutDir: false },
  })) as RollupOutput | RollupOutput[];
  const files = (Array.isArray(output) ? output : [output]).flatMap((result) => result.output);
  chunks = files.filter((file): file is OutputChunk => file.type === "chunk");
  const page = files.find((file): file is OutputAsset => file.type === "asset" && file.fileName === "index.html");
  entryPage = String(page?.source ?? "");
}, 300_000);

const inChunk = (chunk: OutputChunk, source: string) => chunk.moduleIds.some((id) => id.endsWith(source));

describe("the page's chunks", () => {
  it("the entry page asks for the style sheet and the application, which holds the shell, the wizard state and the first step only", () => {
    const entries = chunks.filter((chunk) => chunk.isEntry);
    expect(entries).toHaveLength(1);
    expect(entries[0]!.moduleIds.filter((id) => id.includes("/src/")).map((id) => id.replace(/.*\/src\//, ""))).toEqual(
      expect.arrayContaining(["app/boot.ts"]),
    );
    expect(inChunk(entries[0]!, "app/AppShell.tsx")).toBe(false);

    const application = chunks.find((chunk) => inChunk(chunk, "app/main.tsx"))!;
    for (const source of ["app/AppShell.tsx", "app/wizardStore.ts", "screens/welcome/WelcomeStep.tsx", "locales/zh-CN/common.json"]) {
      expect(inChunk(application, source), source).toBe(true);
    }
    const later = application.moduleIds.filter((id) =>
      /\/src\/(screens\/(?!welcome\/)|help\/HelpPanel|components\/fixes\/(PathRepair|EnvCleanup)Dialog|i18n\/locales\/(?!zh-CN\/common))/.test(id),
    );
    expect(later).toEqual([]);

    expect(entryPage).toMatch(/<link rel="stylesheet"[^>]* href="\/assets\/[^"]+\.css">/);
    const entryFiles = new Set(entries.map((chunk) => chunk.fileName));
    for (const file of [application.fileName, ...application.imports.filter((file) => !entryFiles.has(file))]) {
      expect(entryPage, file).toContain(`<link rel="modulepreload" crossorigin href="/${file}">`);
    }
  });

  it("every later step, the help panel and each repair dialog arrive as a chunk of their own", () => {
    const sources = [
      "screens/env-check/EnvCheckStep.tsx",
      "screens/install/InstallStep.tsx",
      "screens/configure/ConfigureStep.tsx",
      "screens/verify/VerifyStep.tsx",
      "screens/done/DoneStep.tsx",
      "help/HelpPanel.tsx",
      "components/fixes/PathRepairDialog.tsx",
      "components/fixes/EnvCleanupDialog.tsx",
      "locales/en/common.json",
    ];
    const owners = sources.map((source) => chunks.find((chunk) => inChunk(chunk, source)));
    expect(owners.map((chunk) => chunk?.isDynamicEntry && !chunk.isEntry)).toEqual(sources.map(() => true));
    expect(new Set(owners.map((chunk) => chunk?.fileName)).size).toBe(sources.length);
  });
});
