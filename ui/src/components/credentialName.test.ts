import { describe, expect, it } from "vitest";
import cases from "../../../tests/secrets/credential_name_cases.json";
import { holdsCredential, whatNameHolds } from "./credentialName";
import { maskUrlPasswords } from "./urlPassword";

interface NameCase {
  name: string;
  value: string;
  holds: "credential" | "count" | "none";
}

// The table of names the back end's rule is held to (tests/secrets/credential_name_cases.json):
// the page reads every name as the back end does, from the same table of words.
describe("the page's rule of names", () => {
  const table = cases as NameCase[];

  it("tells every name of the table as the back end does", () => {
    const differing = table.filter((c) => holdsCredential(c.name, c.value) !== (c.holds === "credential"));
    expect(differing).toEqual([]);
  });

  it("masks the value of every query parameter of the table that holds a credential, and only those", () => {
    const plain = table.filter((c) => /^[A-Za-z][A-Za-z0-9_.-]*$/.test(c.name) && !c.value.includes(" "));
    const differing = plain.filter((c) => {
      const url = `https://gw.example.test/v1?page=2&${c.name}=${c.value}#top`;
      const drawn = c.holds === "credential" ? `https://gw.example.test/v1?page=2&${c.name}=[REDACTED]#top` : url;
      return maskUrlPasswords(url, "value") !== drawn;
    });
    expect(differing).toEqual([]);
  });

  it.each([
    ["env_http_headers", "name_of"],
    ["bearer_token_env_var", "name_of"],
    ["gateway_env_key", "name_of"],
    ["input_tokens", "count_or_credential"],
    ["max_tokens", "other"],
  ] as const)("reads %s as %s", (name, holds) => expect(whatNameHolds(name)).toBe(holds));
});
