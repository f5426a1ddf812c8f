import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { afterPaint } from "./afterPaint";

let frames: FrameRequestCallback[] = [];
let visibility: DocumentVisibilityState = "visible";

beforeEach(() => {
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (frame: FrameRequestCallback) => frames.push(frame));
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
});
afterEach(() => {
  visibility = "visible";
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const ranAfterPaint = () => new Promise<void>((done) => afterPaint(done));

describe("afterPaint", () => {
  it("runs the work in a task after the next frame", async () => {
    const ran = ranAfterPaint();
    expect(frames).toHaveLength(1);
    frames[0]!(0);
    await ran;
  });

  it("runs the work without a frame when the window is not shown at start", async () => {
    visibility = "hidden";
    await ranAfterPaint();
  });

  it("runs the work without a frame when the window is hidden before its next frame", async () => {
    const ran = ranAfterPaint();
    visibility = "hidden";
    document.dispatchEvent(new Event("visibilitychange"));
    await ran;
  });

  it("runs the work once, whichever comes first", async () => {
    const work = vi.fn();
    const ran = new Promise<void>((done) =>
      afterPaint(() => {
        work();
        done();
      }),
    );
    visibility = "hidden";
    document.dispatchEvent(new Event("visibilitychange"));
    frames[0]!(0);
    await ran;
    // The frame's and the hidden window's turns were both taken before the work's task ran.
    await new Promise((done) => setTimeout(done, 0));
    expect(work).toHaveBeenCalledTimes(1);
  });
});
