// How long a window lives in the tests: for a whole test group, or for one stretch of a test.
// Both take `start`, a function answering what was started (a session or a machine) with its
// `stop()`.
import { after, before } from "node:test";

// Called inside a `describe`: before the group's first test, `start()` and then `ready(started)`,
// the way to where every test of the group begins; after its last test, `stop()`. Answers an
// object that holds, from the first test on, all that `start()` answered.
export function sharedByGroup(start, ready = () => {}) {
  const shared = {};
  before(async () => {
    Object.assign(shared, await start());
    await ready(shared);
  });
  after(async () => shared.stop?.());
  return shared;
}

// Runs `body(started)` with what `start()` answers, stopped afterwards however the body ends.
export async function withStarted(start, body) {
  const started = await start();
  try {
    return await body(started);
  } finally {
    await started.stop();
  }
}
