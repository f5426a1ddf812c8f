import { describe, expect, it } from "vitest";
import { installShell } from "../test/shellStub";
import { ARGUMENT_CANNOT_TRAVEL, invoke } from "./shell";

function nested(levels: number): Record<string, unknown> {
  let value: Record<string, unknown> = {};
  for (let i = 1; i < levels; i++) value = { inner: value };
  return value;
}

describe("invoke", () => {
  it("refuses at once an argument the shell could not receive, without sending it", async () => {
    const shell = installShell({ echo: (args) => args });
    const cases: Array<[string, Record<string, unknown>]> = [
      ["a function", { onDone: () => undefined }],
      ["a function inside a list", { items: [1, { run: () => undefined }] }],
      ["a symbol", { tag: Symbol("t") }],
      ["nesting of 100,000 levels", nested(100_000)],
      ["nesting one level beyond what the shell reads", nested(128)],
    ];
    for (const [what, args] of cases) {
      await expect(invoke("echo", args), what).rejects.toBe(ARGUMENT_CANNOT_TRAVEL);
    }
    expect(shell.calls).toHaveLength(0);

    const deepest = nested(127);
    await expect(invoke("echo", deepest)).resolves.toBe(deepest);
    await expect(invoke("echo", { a: [null, 1, "x", { b: undefined }] })).resolves.toBeDefined();
    expect(shell.calls).toHaveLength(2);
  });
});
