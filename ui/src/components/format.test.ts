import { describe, expect, it } from "vitest";
import { formatBytes, formatDuration, formatPercent, maskSecret } from "./format";
import maskedValueCases from "./maskedValueCases.json";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [-5, "0 B"],
    [Number.NaN, "0 B"],
    [Number.POSITIVE_INFINITY, "0 B"],
    [512, "512 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "1.5 KB"],
    [1048575, "1024 KB"],
    [1048576, "1 MB"],
    [1.5 * 1024 ** 5, "1536 TB"],
  ])("%s gives %s", (input, expected) => expect(formatBytes(input)).toBe(expected));
});

describe("formatDuration", () => {
  it.each([
    [-1, "0 ms"],
    [Number.NaN, "0 ms"],
    [0, "0 ms"],
    [999, "999 ms"],
    [999.6, "1 s"],
    [1500, "1.5 s"],
    [12000, "12 s"],
    [59940, "59.9 s"],
    [60000, "1 min 00 s"],
    [125000, "2 min 05 s"],
    [119600, "2 min 00 s"],
    [3599600, "1 h 00 min"],
    [3600000, "1 h 00 min"],
    [3900000, "1 h 05 min"],
  ])("%s gives %s", (input, expected) => expect(formatDuration(input)).toBe(expected));
});

describe("formatPercent", () => {
  it.each([
    [0.333, "33%"],
    [1.7, "100%"],
    [-0.2, "0%"],
    [Number.NaN, "0%"],
    [0.005, "1%"],
  ])("%s gives %s", (input, expected) => expect(formatPercent(input)).toBe(expected));
});

// The cases the back end's `mask_value` is held to as well.
describe("maskSecret", () => {
  it.each((maskedValueCases as { value: string; shown: string }[]).map((c) => [c.value, c.shown]))(
    "%j gives %j",
    (input, expected) => expect(maskSecret(input)).toBe(expected),
  );
  it.each([null, undefined])("%j gives the empty text", (input) => expect(maskSecret(input)).toBe(""));
});
