import type { AppConfig, InstallerRelease } from "../bridge/types";

export const REGISTRY = (id: string) => ({ id, url: `https://${id}.example/`, downloadPage: "" });

/** Two npm registries and no download pages of its own: every page is the built-in one. */
export const CONFIG = {
  mirrors: { npmRegistries: [REGISTRY("official"), REGISTRY("npmmirror")], nodeDist: [], probeTimeoutMs: 1000 },
  ccSwitch: { downloadPage: "" },
  codexApp: { downloadPage: "" },
} as unknown as AppConfig;

export const RELEASE = (target: InstallerRelease["target"], sha256: string | null): InstallerRelease => ({
  target,
  version: "1.0.0",
  assetName: `${target}.msi`,
  downloadUrl: `https://dist.example/${target}.msi`,
  sha256,
  source: "official",
  requiresAdmin: target === "node",
});
