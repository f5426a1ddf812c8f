import { describe, expect, it } from "vitest";
import { i18n } from "../i18n";
import { formatErrorText, normalizeError } from "./errors";

const en = i18n.getFixedT("en");
const zh = i18n.getFixedT("zh-CN");

describe("normalizeError", () => {
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;

  it.each([
    [
      "a back-end record keeps code, message and params",
      { code: "http", message: "http 502 from https://gw", params: { status: "502", url: "https://gw" } },
      { code: "http", message: "http 502 from https://gw", params: { status: "502", url: "https://gw" } },
    ],
    ["a record without params", { code: "io", message: "io error: denied" }, { code: "io", message: "io error: denied", params: {} }],
    ["a record with null params", { code: "io", message: "m", params: null }, { code: "io", message: "m", params: {} }],
    ["a shell refusal text", "Command x not found", { code: "other", message: "Command x not found", params: {} }],
    ["an object with only a message", { message: "boom" }, { code: "other", message: "boom", params: {} }],
    ["an object with a non-text code", { code: 5, message: "five" }, { code: "other", message: "five", params: {} }],
    ["an error object", new TypeError("bad type"), { code: "other", message: "bad type", params: {} }],
    ["an error object without message", new RangeError(""), { code: "other", message: "RangeError", params: {} }],
    ["a number", 42, { code: "other", message: "42", params: {} }],
    ["a boolean", false, { code: "other", message: "false", params: {} }],
    ["a big integer", 10n, { code: "other", message: "10", params: {} }],
    ["another object", { a: 1 }, { code: "other", message: '{"a":1}', params: {} }],
    ["an object that is not JSON", cyclic, { code: "other", message: "[object Object]", params: {} }],
    ["null", null, { code: "other", message: "", params: {} }],
    ["nothing", undefined, { code: "other", message: "", params: {} }],
  ])("%s", (_name, input, expected) => {
    expect(normalizeError(input)).toEqual(expected);
  });
});

describe("formatErrorText", () => {
  it.each([
    ["a shell refusal shows the generic text", "Command x not found", "Operation failed: Command x not found"],
    ["an empty other shows the unknown error", { code: "other", message: "", params: {} }, "Unknown error."],
    ["nothing at all is an unknown error", null, "Unknown error."],
    ["an unknown code shows the generic text", { code: "teapot", message: "short and stout", params: {} }, "Operation failed: short and stout"],
    ["http uses its status", { code: "http", message: "http 404 from u", params: { status: "404", url: "u" } }, "Server returned HTTP 404."],
    [
      "a command that exited",
      { code: "command_failed", message: "m", params: { program: "npm", code: "1" } },
      "Command npm failed (exit code 1).",
    ],
    [
      "a command without an exit code shows a dash",
      { code: "command_failed", message: "m", params: { program: "npm" } },
      "Command npm failed (exit code —).",
    ],
    [
      "a timeout",
      { code: "command_timeout", message: "m", params: { program: "node", timeoutMs: "8000" } },
      "Command node timed out after 8000 ms.",
    ],
    [
      "a reason without a colon leaves the code's text",
      { code: "unsupported", message: "not supported on this platform: x", params: { reason: "x" } },
      "Not supported on this platform.",
    ],
    [
      "a reason naming an existing key shows that text",
      { code: "unsupported", message: "m", params: { reason: "common:errors.io" } },
      "File read/write failed.",
    ],
    [
      "a reason with a colon that names no key leaves the code's text",
      { code: "unsupported", message: "m", params: { reason: "no installer: for this" } },
      "Not supported on this platform.",
    ],
    [
      "a message holding braces is inserted unchanged",
      "bad {{program}} here",
      "Operation failed: bad {{program}} here",
    ],
  ])("%s", (_name, input, expected) => {
    expect(formatErrorText(en, input)).toBe(expected);
  });

  it("speaks the language of the given lookup", () => {
    expect(formatErrorText(zh, { code: "network", message: "network error: x", params: {} })).toBe("网络请求失败。");
  });

  it("back-end params cannot act as lookup options", () => {
    const text = formatErrorText(en, { code: "http", message: "m", params: { status: "500", lng: "zh-CN", ns: "checks" } });
    expect(text).toBe("Server returned HTTP 500.");
  });
});
