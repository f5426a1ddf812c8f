import { describe, expect, it } from "vitest";
import { firstScreenMarkup } from "./firstScreen";

describe("the first screen written into the entry page", () => {
  it("is the welcome screen in the start language, without style attributes or scripts", () => {
    const markup = firstScreenMarkup();
    expect(markup).toContain('data-testid="welcome-step"');
    expect(markup).toContain('data-lang="zh-CN"');
    // The page's policy admits only its own style sheet and scripts.
    expect(markup).not.toMatch(/\sstyle=|<script|<style|<link/);
  });
});
