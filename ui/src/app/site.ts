/** The maker's web site, shown in the header as its host name and opened as "https://" + host. */
export const MAKER_SITE_HOST = "quorvalent.com";

/** The copyright year, taken once when the page loads. */
export const COPYRIGHT_YEAR = new Date().getFullYear();

/** The page about the Codex IDE extension, opened from the done screen. */
export const CODEX_IDE_EXTENSION_PAGE = "https://developers.openai.com/codex/ide";
