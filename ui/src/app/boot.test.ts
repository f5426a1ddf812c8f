import { beforeEach, describe, expect, it, vi } from "vitest";

let frameWork: Array<() => void> = [];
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
  vi.doMock("../components/afterPaint", () => ({
    afterPaint: (work: () => void) => {
      frameWork.push(work);
      return () => {};
    },
  }));
});

describe("the entry script", () => {
  it("starts the application once the first frame is painted", async () => {
    await import("./boot");
    expect(frameWork).toHaveLength(1);
    expect(starts).toBe(0);
    frameWork[0]!();
    await started;
    expect(starts).toBe(1);
  });
});
