// What the page stores survives a restart of the program.
import assert from "node:assert/strict";
import { test } from "node:test";
import { makeHome, startSession, waitForPage } from "../lib/session.mjs";

test("local storage survives a restart", async () => {
  const home = makeHome();
  try {
    const first = await startSession({ home });
    try {
      await waitForPage(first.driver);
      await first.driver.executeScript(
        "localStorage.setItem('quorvalent-onboarding.lang', 'en');",
      );
    } finally {
      await first.stop();
    }
    const second = await startSession({ home });
    try {
      await waitForPage(second.driver);
      assert.equal(
        await second.driver.executeScript(
          "return localStorage.getItem('quorvalent-onboarding.lang');",
        ),
        "en",
      );
    } finally {
      await second.stop();
    }
  } finally {
    home.remove();
  }
});
