import { describe, expect, it } from "vitest";
import { checkTranslations } from "./check-i18n.mjs";

describe("check-i18n", () => {
  it("accepts matching resources", () => {
    const tree = { app: { version: "Version {{version}}" } };
    expect(checkTranslations({ "zh-CN": { common: { app: { version: "版本 {{version}}" } } }, en: { common: tree } })).toEqual([]);
  });

  it("reports missing keys, differing placeholders, empty texts and missing namespaces", () => {
    const faults = checkTranslations({
      "zh-CN": { common: { a: "甲 {{x}}", b: "乙", c: " " }, checks: {} },
      en: { common: { a: "A {{y}}", c: "C", d: "D" } },
    });
    expect(faults).toEqual(
      expect.arrayContaining([
        "zh-CN/common: c is empty",
        "common: a placeholders differ: zh-CN [x] vs en [y]",
        "common: b missing in en",
        "common: d missing in zh-CN",
        "checks: namespace missing in en",
      ]),
    );
    expect(faults).toHaveLength(5);
  });
});
