import { act, render, screen } from "@testing-library/react";
import { Suspense } from "react";
import { describe, expect, it } from "vitest";
import { lazyComponent } from "./lazyComponent";

function Screen() {
  return <p data-testid="screen">screen</p>;
}

const draw = (Lazy: React.ComponentType) =>
  render(
    <Suspense fallback={<p data-testid="waiting">waiting</p>}>
      <Lazy />
    </Suspense>,
  );

describe("lazyComponent", () => {
  it("draws a preloaded component in its first render, with no waiting state", async () => {
    let loads = 0;
    const Lazy = lazyComponent(async () => {
      loads += 1;
      return { Screen };
    }, "Screen");
    await Lazy.preload();
    await Lazy.preload();
    draw(Lazy);
    expect(screen.getByTestId("screen")).toBeTruthy();
    expect(screen.queryByTestId("waiting")).toBeNull();
    expect(loads).toBe(1);
  });

  it("shows the waiting state until a component that was not preloaded arrives", async () => {
    let arrive!: (module: { Screen: typeof Screen }) => void;
    const Lazy = lazyComponent(() => new Promise<{ Screen: typeof Screen }>((done) => (arrive = done)), "Screen");
    draw(Lazy);
    expect(screen.getByTestId("waiting")).toBeTruthy();
    await act(async () => arrive({ Screen }));
    expect(screen.getByTestId("screen")).toBeTruthy();
  });
});
