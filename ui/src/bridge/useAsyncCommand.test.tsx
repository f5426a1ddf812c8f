import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { deferred } from "../test/shellStub";
import { useAsyncCommand } from "./useAsyncCommand";

function setup() {
  const answers: Array<ReturnType<typeof deferred<string>>> = [];
  const command = vi.fn((_arg: string) => {
    const answer = deferred<string>();
    answers.push(answer);
    return answer.promise;
  });
  const onSuccess = vi.fn();
  const onError = vi.fn();
  const hook = renderHook(() => useAsyncCommand(command, { onSuccess, onError }));
  return { answers, command, onSuccess, onError, hook };
}

describe("useAsyncCommand", () => {
  it("keeps only the newest call when answers arrive in reverse order", async () => {
    const { answers, onSuccess, hook } = setup();
    let first!: Promise<string | undefined>;
    let second!: Promise<string | undefined>;
    act(() => {
      first = hook.result.current.run("a");
      second = hook.result.current.run("b");
    });
    expect(hook.result.current.loading).toBe(true);
    await act(async () => answers[1]!.resolve("answer b"));
    await act(async () => answers[0]!.resolve("answer a"));
    await expect(first).resolves.toBeUndefined();
    await expect(second).resolves.toBe("answer b");
    expect(hook.result.current).toMatchObject({ data: "answer b", error: null, loading: false });
    expect(onSuccess.mock.calls).toEqual([["answer b"]]);
  });

  it("turns a failure into an error record and keeps the last data", async () => {
    const { answers, onError, hook } = setup();
    act(() => void hook.result.current.run("a"));
    await act(async () => answers[0]!.resolve("kept"));
    let run!: Promise<string | undefined>;
    act(() => {
      run = hook.result.current.run("b");
    });
    await act(async () => answers[1]!.reject({ code: "io", message: "io error: x", params: {} }));
    await expect(run).resolves.toBeUndefined();
    expect(hook.result.current).toMatchObject({ data: "kept", error: { code: "io" }, loading: false });
    expect(onError).toHaveBeenCalledWith({ code: "io", message: "io error: x", params: {} });
  });

  it("drops an answer that arrives after reset", async () => {
    const { answers, onSuccess, onError, hook } = setup();
    act(() => void hook.result.current.run("a"));
    act(() => hook.result.current.reset());
    await act(async () => answers[0]!.resolve("late"));
    expect(hook.result.current).toMatchObject({ data: null, error: null, loading: false });
    expect(onSuccess).not.toHaveBeenCalled();
    expect(onError).not.toHaveBeenCalled();
  });

  it("calls nothing after the screen has closed", async () => {
    const { answers, onSuccess, onError, hook } = setup();
    let run!: Promise<string | undefined>;
    act(() => {
      run = hook.result.current.run("a");
      void hook.result.current.run("b");
    });
    hook.unmount();
    answers[0]!.resolve("late");
    answers[1]!.reject("late failure");
    await expect(run).resolves.toBeUndefined();
    await Promise.resolve();
    expect(onSuccess).not.toHaveBeenCalled();
    expect(onError).not.toHaveBeenCalled();
  });

  it("keeps run and reset the same and uses the newest command", async () => {
    const first = vi.fn(async () => "first");
    const second = vi.fn(async () => "second");
    const hook = renderHook(({ command }) => useAsyncCommand(command), { initialProps: { command: first } });
    const { run, reset } = hook.result.current;
    hook.rerender({ command: second });
    expect(hook.result.current.run).toBe(run);
    expect(hook.result.current.reset).toBe(reset);
    await act(async () => void (await hook.result.current.run()));
    expect(second).toHaveBeenCalledTimes(1);
    expect(first).not.toHaveBeenCalled();
    expect(hook.result.current.data).toBe("second");
  });
});
