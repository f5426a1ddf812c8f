import { describe, expect, it } from "vitest";
import { maskUrlPasswords, restoreUrlPasswords } from "./urlPassword";

describe("maskUrlPasswords", () => {
  it.each([
    ["https://alice:s3cr%40tPW@gw.example.test/v1", "https://[REDACTED]@gw.example.test/v1"],
    ["https://u:p@ss@H.example:8443/a?b#c", "https://[REDACTED]@H.example:8443/a?b#c"],
    ['base_url = "https://a:1@x.test/v1"\nother = "http://b:2@y.test"', 'base_url = "https://[REDACTED]@x.test/v1"\nother = "http://[REDACTED]@y.test"'],
    // Nothing that is no password: a user alone, an empty password, an "@" in the path, no scheme.
    ["https://user@gw.example.test/", "https://user@gw.example.test/"],
    ["https://user:@gw.example.test/", "https://user:@gw.example.test/"],
    ["https://gw.example.test/a:b@c", "https://gw.example.test/a:b@c"],
    ["://a:b@c", "://a:b@c"],
    ["mail a:b@c", "mail a:b@c"],
    ["", ""],
  ])("%s is drawn as %s", (text, drawn) => expect(maskUrlPasswords(text)).toBe(drawn));
});

describe("restoreUrlPasswords", () => {
  const whole = 'a = "https://bob:pw1@h.test:9/a/"\nb = "https://carol:pw2@h.test:9/b/"\nc = "https://dan:pw3@solo.test/v1"';

  it.each([
    // Edited around the mask: each mask gets the login of its own address back.
    [maskUrlPasswords(whole) + "\nd = 1", whole + "\nd = 1"],
    ['a = "https://[REDACTED]@h.test:9/b/"', 'a = "https://carol:pw2@h.test:9/b/"'],
    // Another path of a host with one login keeps it; of a host with two, neither.
    ["https://[REDACTED]@SOLO.test/v2", "https://dan:pw3@SOLO.test/v2"],
    ["https://[REDACTED]@h.test:9/c/", "https://[REDACTED]@h.test:9/c/"],
    // Another host, port or scheme gets nothing.
    ["https://[REDACTED]@other.test/v1", "https://[REDACTED]@other.test/v1"],
    ["https://[REDACTED]@h.test:10/a/", "https://[REDACTED]@h.test:10/a/"],
    ["http://[REDACTED]@solo.test/v1", "http://[REDACTED]@solo.test/v1"],
    // A login typed anew stays as typed.
    ["https://eve:new@solo.test/v1", "https://eve:new@solo.test/v1"],
  ])("%s becomes %s", (edited, restored) => expect(restoreUrlPasswords(edited, whole)).toBe(restored));

  it("gives back what was drawn unchanged", () => {
    for (const text of [whole, "https://x:y@z.test", "no address", "https://[REDACTED]@z.test"]) {
      expect(restoreUrlPasswords(maskUrlPasswords(text), text)).toBe(text);
    }
  });
});
