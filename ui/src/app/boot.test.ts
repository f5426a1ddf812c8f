import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

let frameWork: Array<() => void> = [];
let visibility: DocumentVisibilityState = "visible";
let started: Promise<void>;
let starts = 0;

beforeEach(() => {
  vi.resetModules();
  frameWork = [];
  starts = 0;
  let done = () => {};
  started = new Promise((resolve) => (done = resolve));
  // The application's chunk stands in for the application: loading it is starting it.
  vi.doMock("./main", () => {
    starts += 1;
    done();
    return {};
  });
  vi.doMock("./afterPaint", () => ({
    afterPaint: (work: () => void) => {
      frameWork.push(work);
      return () => {};
    },
  }));
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
});
afterEach(() => {
  visibility = "visible";
  vi.restoreAllMocks();
});

describe("the entry script", () => {
  it("starts the application once the first frame is painted, and only once", async () => {
    await import("./boot");
    expect(frameWork).toHaveLength(1);
    expect(starts).toBe(0);
    frameWork[0]!();
    await started;
    visibility = "hidden";
    document.dispatchEvent(new Event("visibilitychange"));
    expect(starts).toBe(1);
  });

  it.each([
    ["is not shown at start", () => (visibility = "hidden")],
    ["is hidden before its first frame", () => undefined],
  ])("starts the application without a frame when the window %s", async (_case, before) => {
    before();
    await import("./boot");
    if (visibility !== "hidden") {
      visibility = "hidden";
      document.dispatchEvent(new Event("visibilitychange"));
    }
    await started;
    expect(starts).toBe(1);
  });
});
