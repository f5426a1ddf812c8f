import { describe, expect, it } from "vitest";
import { maskedUserInfos, maskUrlPasswords } from "./urlPassword";

describe("maskUrlPasswords", () => {
  it.each([
    ["https://alice:s3cr%40tPW@gw.example.test/v1", "https://[REDACTED]@gw.example.test/v1"],
    ["https://u:p@ss@H.example:8443/a?b#c", "https://[REDACTED]@H.example:8443/a?b#c"],
    // A value is one address: its authority ends only at "/", "?", "#" (and "\" for web schemes),
    // and its login at the last "@", whatever the password holds.
    ["https://team:it's-Pw9@gw.example.test/v1", "https://[REDACTED]@gw.example.test/v1"],
    ["https://bob:p@ss!w0rd@gw.example.test/v1", "https://[REDACTED]@gw.example.test/v1"],
    ['https://a:q"<>`w e@gw.example.test?x', "https://[REDACTED]@gw.example.test?x"],
    ["https://a:pw@gw.example.test\\v1@x", "https://[REDACTED]@gw.example.test\\v1@x"],
    ["npm+x://a:p\\w@h.test/", "npm+x://[REDACTED]@h.test/"],
    [" https://a:pw@h.test", " https://[REDACTED]@h.test"],
    // The login begins where the URL reader reads one: after any run of "/" and "\" behind a web
    // scheme's ":", none included, with the tabs and line breaks it drops.
    ["https:///corpuser:Secret123@gateway.corp.example/v1", "https:///[REDACTED]@gateway.corp.example/v1"],
    ["https:corpuser:Secret123@gateway.corp.example/v1", "https:[REDACTED]@gateway.corp.example/v1"],
    ["https:\\\\corpuser:Secret123@gateway.corp.example/v1", "https:\\\\[REDACTED]@gateway.corp.example/v1"],
    ["https:\t//user:pw@h.test", "https:\t//[REDACTED]@h.test"],
    ["https://user:abcd\nefgh@h.test/v1", "https://[REDACTED]@h.test/v1"],
    // A password holding address-like text is masked whole.
    ["https://us:a/ws:b@host/", "https://[REDACTED]@host/"],
    ["https://us:p /http:q@host/", "https://[REDACTED]@host/"],
    // What follows the address, and a value that is no address, are read as text.
    ["ccswitch://v1/import?endpoint=https://a:b@c.test/v1&x=1", "ccswitch://v1/import?endpoint=https://[REDACTED]@c.test/v1&x=1"],
    ["npm i --registry=https://a:b@r.test/ x", "npm i --registry=https://[REDACTED]@r.test/ x"],
    // Nothing that is no password: a user alone, an empty password, an "@" in the path.
    ["https://user@gw.example.test/", "https://user@gw.example.test/"],
    ["https://user:@gw.example.test/", "https://user:@gw.example.test/"],
    ["https://gw.example.test/a:b@c", "https://gw.example.test/a:b@c"],
    ["https://gw.example.test:8443/a@b", "https://gw.example.test:8443/a@b"],
    // "://" alone opens an address of some scheme, as the back end's masks read it.
    ["://a:b@c", "://[REDACTED]@c"],
    ["mail a:b@c", "mail a:b@c"],
    ["", ""],
  ])("the value %s is drawn as %s", (value, drawn) => expect(maskUrlPasswords(value, "value")).toBe(drawn));

  it.each([
    ['base_url = "https://a:1@x.test/v1"\nother = "http://b:2@y.test"', 'base_url = "https://[REDACTED]@x.test/v1"\nother = "http://[REDACTED]@y.test"'],
    // Quoted, an address ends at its own closing quote; the other quotes are its own.
    [`base_url = "https://team:it's-Pw9@gw.test/v1"`, `base_url = "https://[REDACTED]@gw.test/v1"`],
    [`url = 'https://a:b"c@gw.test/'`, `url = 'https://[REDACTED]@gw.test/'`],
    ["see <https://a:b@gw.test> now", "see <https://[REDACTED]@gw.test> now"],
    // After a whole host, it ends at white space and quotes: a log line's later "@" is no part of it.
    ["GET https://a:b@gw.test failed for bob@example.test", "GET https://[REDACTED]@gw.test failed for bob@example.test"],
    ["url=https://a:it's@gw.test", "url=https://[REDACTED]@gw.test"],
    ["x https://us:Sec\tret123@host/ y", "x https://[REDACTED]@host/ y"],
    // A whole host followed by white space ends an address in a text; as a value the reader's "@" counts.
    ["ftp://u:p@host a@b", "ftp://[REDACTED]@host a@b"],
    ["https://gw.test says a:b@c", "https://gw.test says a:b@c"],
  ])("the text %s is drawn as %s", (text, drawn) => expect(maskUrlPasswords(text, "text")).toBe(drawn));
});

describe("maskUrlPasswords on query parameters", () => {
  it.each([
    // The effective address and CC Switch's address, typed with a credential in the query.
    ["https://gw.example.test/v1?api-key=Ab3dEf9Gh1", "https://gw.example.test/v1?api-key=[REDACTED]"],
    ["https://gw.example.test/v1?key=Ab3dEf9Gh1&model=gpt-5", "https://gw.example.test/v1?key=[REDACTED]&model=gpt-5"],
    ["https://gw.example.test/v1?a=1;sig=Ab3dEf%2BGh1#frag", "https://gw.example.test/v1?a=1;sig=[REDACTED]#frag"],
    ["https://gw.example.test/v1?api%2Dkey=Ab3dEf9Gh1", "https://gw.example.test/v1?api%2Dkey=[REDACTED]"],
    ["ccswitch://v1/import?app=codex&endpoint=https%3A%2F%2Fgw.test%2Fv1%3Fapi-key%3DAb3dEf9Gh1%26x%3D1&apiKey=sk-ab****wxyz", "ccswitch://v1/import?app=codex&endpoint=https%3A%2F%2Fgw.test%2Fv1%3Fapi-key%3D[REDACTED]%26x%3D1&apiKey=sk-ab****wxyz"],
    // The install plan's npm mirror.
    ["https://npm.mirror.test/repo/?token=Zx8Yw7Vu6", "https://npm.mirror.test/repo/?token=[REDACTED]"],
    // A login and a query credential in one address.
    ["https://u:pw@gw.example.test/v1?token=Zx8Yw7Vu6", "https://[REDACTED]@gw.example.test/v1?token=[REDACTED]"],
    // Counts, look-alikes and empty values are drawn as they are.
    ["https://gw.example.test/v1?max_tokens=4096&input_tokens=128000000", "https://gw.example.test/v1?max_tokens=4096&input_tokens=128000000"],
    ["https://gw.example.test/v1?tokenizer=o200k&sort_key=name&monkey=1", "https://gw.example.test/v1?tokenizer=o200k&sort_key=name&monkey=1"],
    ["https://gw.example.test/v1?token=&key", "https://gw.example.test/v1?token=&key"],
    ["https://gw.example.test/v1?token=[REDACTED]", "https://gw.example.test/v1?token=[REDACTED]"],
  ])("the value %s is drawn as %s", (value, drawn) => expect(maskUrlPasswords(value, "value")).toBe(drawn));

  it("masks a query credential in a longer text up to the end of its word", () => {
    expect(maskUrlPasswords('base_url = "https://gw.test/v1?api-key=Ab3dEf9Gh1"\nmodel = "gpt-5"', "text")).toBe(
      'base_url = "https://gw.test/v1?api-key=[REDACTED]"\nmodel = "gpt-5"',
    );
  });
});

describe("maskedUserInfos", () => {
  const TEXT = 'a = "https://u:p@x.test"\nb = "http://vv:ww@y.test:81" c = "https://n@z.test"';
  it.each([
    // What each mask covers is the login before the last "@" of its authority, "@" left out.
    ["https://alice:hunter2@127.0.0.1:8443/v1", "value", ["alice:hunter2"]],
    ["https://bob:p@ss!w0rd@gw.example.test/v1", "value", ["bob:p@ss!w0rd"]],
    [TEXT, "text", ["u:p", "vv:ww"]],
    ["https://gw.test:8443/a:b@c", "value", []],
  ] as const)("in %s (%s) the masks cover %j", (text, kind, logins) =>
    expect(maskedUserInfos(text, kind).map(({ start, end }) => text.slice(start, end))).toEqual(logins),
  );
});
