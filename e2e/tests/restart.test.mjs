// What the page stores survives a restart of the program.
import assert from "node:assert/strict";
import { test } from "node:test";
import { withStarted } from "../lib/group.mjs";
import { makeHome, startWindow } from "../../harness/session.mjs";

test("local storage survives a restart", async () => {
  const home = makeHome();
  try {
    await withStarted(() => startWindow({ home }), ({ driver }) =>
      driver.executeScript("localStorage.setItem('quorvalent-onboarding.lang', 'en');"),
    );
    await withStarted(() => startWindow({ home }), async ({ driver }) => {
      assert.equal(await driver.executeScript("return localStorage.getItem('quorvalent-onboarding.lang');"), "en");
    });
  } finally {
    home.remove();
  }
});
