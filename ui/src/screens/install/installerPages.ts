import type { AppConfig, InstallerRelease } from "../../bridge/types";

// The pages opened when the settings name none.
export const OFFICIAL_NODE_DOWNLOAD_PAGE = "https://nodejs.org/en/download";
export const CC_SWITCH_RELEASES_PAGE = "https://github.com/farion1231/cc-switch/releases";
export const CODEX_APP_PAGE = "https://chatgpt.com/download";

const nonEmpty = (text: string | null | undefined): text is string => typeof text === "string" && text.trim() !== "";

/** The Node.js download page of the mirror a release comes from, else the first configured one. */
export function nodeDownloadPage(config: AppConfig | null, source: string | null): string {
  const mirrors = config?.mirrors.nodeDist ?? [];
  if (source !== null) {
    const own = mirrors.find((entry) => entry.id === source)?.downloadPage;
    if (nonEmpty(own)) return own;
  }
  return mirrors.find((entry) => nonEmpty(entry.downloadPage))?.downloadPage ?? OFFICIAL_NODE_DOWNLOAD_PAGE;
}

export function ccSwitchPage(config: AppConfig | null): string {
  const page = config?.ccSwitch.downloadPage;
  return nonEmpty(page) ? page : CC_SWITCH_RELEASES_PAGE;
}

export function codexAppPage(config: AppConfig | null): string {
  const page = config?.codexApp.downloadPage;
  return nonEmpty(page) ? page : CODEX_APP_PAGE;
}

export const hasDigest = (release: InstallerRelease) => nonEmpty(release.sha256);
