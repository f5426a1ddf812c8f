#include "secrets/redact.h"

#include <thread>

#include <gtest/gtest.h>

#include "secrets/issuer_tokens.h"
#include "support/issuer_token_samples.h"

namespace qo {
namespace {

struct RedactCase {
  const char* name;
  std::string input;
  std::string expected;
};

// U+00A0 (no-break space), U+3000 (ideographic space), U+2028 (line separator).
const std::string kNbsp = "\xC2\xA0";
const std::string kIdeoSpace = "\xE3\x80\x80";
const std::string kLineSep = "\xE2\x80\xA8";

TEST(RedactTest, MasksSecretsInTheirSettings) {
  const std::vector<RedactCase> cases = {
      {"empty", "", ""},
      {"no match", "npm install -g some-tool@1.2.3", "npm install -g some-tool@1.2.3"},
      // Vendor key.
      {"vendor key", "key is sk-abcdefgh12 here", "key is [REDACTED] here"},
      {"vendor key with dashes", "sk-proj-AbC_dEf-123456", "[REDACTED]"},
      {"vendor key too short", "sk-abcdefg", "sk-abcdefg"},
      {"vendor prefix is case-sensitive", "SK-abcdefghijkl", "SK-abcdefghijkl"},
      {"vendor key in api_key=", "API_KEY=sk-abcdefghijk", "API_KEY=[REDACTED]"},
      // Bearer token.
      {"bearer mixed case", "BeArEr abc.def_ghi-jkl rest", "[REDACTED] rest"},
      {"bearer too short", "Bearer abc1234", "Bearer abc1234"},
      {"bearer after tab", "bearer\tabcdefghij", "[REDACTED]"},
      {"bearer after vertical tab", "bearer\vabcdefghij", "[REDACTED]"},
      {"bearer after no-break space", "Bearer" + kNbsp + "abcdefghij", "[REDACTED]"},
      {"bearer after ideographic space", "Bearer" + kIdeoSpace + kIdeoSpace + "abcdefghij",
       "[REDACTED]"},
      {"bearer needs white space", "Bearer_abcdefghij", "Bearer_abcdefghij"},
      {"authorization header", "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.payload.sig",
       "Authorization: [REDACTED]"},
      // Named credential.
      {"json body", R"({"token": "abcdef", "model": "gpt"})",
       R"({"token": "[REDACTED]", "model": "gpt"})"},
      {"json vendor key", R"({"api_key":"sk-proj-abcdEFGH1234"})", R"({"api_key":"[REDACTED]"})"},
      {"short named value", R"({"token":"abcde"})", R"({"token":"[REDACTED]"})"},
      {"single-quoted api-key", "api-key: 'abcdefgh'", "api-key: '[REDACTED]'"},
      {"x-api-key header", "X-Api-Key:" + kNbsp + "secretvalue",
       "X-Api-Key:" + kNbsp + "[REDACTED]"},
      {"apikey with spaces", "apikey = hunter22", "apikey = [REDACTED]"},
      {"query string", "https://h.example/p?access_token=abcdef123&page=2",
       "https://h.example/p?access_token=[REDACTED]&page=2"},
      {"value ends at comma", "token=abcdefgh,next", "token=[REDACTED],next"},
      {"value ends at unicode space", "token=abc" + kNbsp + "defghi",
       "token=[REDACTED]" + kNbsp + "defghi"},
      {"separator spans a line separator", "token:" + kLineSep + "abcdefgh",
       "token:" + kLineSep + "[REDACTED]"},
      {"full-width colon is no separator",
       "token\xEF\xBC\x9A"
       "abcdefgh",
       "token\xEF\xBC\x9A"
       "abcdefgh"},
      // A named value counts characters, not bytes (two ideographs are six bytes but two
      // characters); a short one is masked all the same as the pair's value.
      {"short non-ascii value", "token=\xE6\x97\xA5\xE6\x9C\xAC", "token=[REDACTED]"},
      {"long non-ascii value",
       "token=\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE5\x80\xA4\xE3\x81\xA7",
       "token=[REDACTED]"},
      // URL credentials.
      {"url user and password", "https://alice:s3cr3t@example.com/path",
       "https://[REDACTED]@example.com/path"},
      {"url password holding a colon", "https://u:pa:ss@h/x", "https://[REDACTED]@h/x"},
      {"url user only", "https://alice@example.com/path", "https://alice@example.com/path"},
      // A password holding "@" runs to the last "@" before the host, but never past where the
      // address ends.
      {"url password holding an at sign", "failed for http://bob:p@ss!w0rd@127.0.0.1:9/v1 now",
       "failed for http://[REDACTED]@127.0.0.1:9/v1 now"},
      {"url password holding a colon and an at sign", "https://npmuser:Np:ss@S3cr3tQ@host/npm2/",
       "https://[REDACTED]@host/npm2/"},
      {"url password holding at signs in a row", "https://u:p@@h/x", "https://[REDACTED]@h/x"},
      {"an at sign in the query stays", "http://u:p@host?to=a@b.example",
       "http://[REDACTED]@host?to=a@b.example"},
      {"an at sign past a quote stays", R"({"url":"http://u:p@host","to":"a@b"})",
       R"({"url":"http://[REDACTED]@host","to":"a@b"})"},
      {"an at sign past white space stays", "ftp://u:p@host a@b", "ftp://[REDACTED]@host a@b"},
      // The login rule reads an address: past the tab the reader drops, and from where it reads
      // a login after the scheme.
      {"url password holding a tab", "x https://us:Sec\tret123@host/ y",
       "x https://[REDACTED]@host/ y"},
      {"url with three slashes", "GET https:///corpuser:Secret123@gw.example/v1",
       "GET https:///[REDACTED]@gw.example/v1"},
      // Several matches and text around them.
      {"multiple matches",
       "sk-aaaaaaaa1 and sk-bbbbbbbb2, token=xyz12345 git https://u:p@h/a https://v:q@h/b",
       "[REDACTED] and [REDACTED], token=[REDACTED] git https://[REDACTED]@h/a "
       "https://[REDACTED]@h/b"},
      {"utf-8 around a match",
       "\xE5\xAF\x86\xE9\x92\xA5 sk-abcdefghij \xE5\xB7\xB2\xE4\xBF\x9D\xE5\xAD\x98",
       "\xE5\xAF\x86\xE9\x92\xA5 [REDACTED] \xE5\xB7\xB2\xE4\xBF\x9D\xE5\xAD\x98"},
      {"invalid utf-8 around a match", "\xFF token=abcdefgh \xFE", "\xFF token=[REDACTED] \xFE"},
  };
  for (const RedactCase& c : cases) {
    EXPECT_EQ(redact(c.input), c.expected) << c.name;
  }
}

// After the patterns and the logins, a value that a query parameter or a flag names as a
// credential, by the one rule of names, in any text; what the patterns leave or write stays.
TEST(RedactTest, MasksTheValuesQueryParametersAndFlagsNameAsCredentials) {
  const std::vector<RedactCase> cases = {
      {"query parameters", "GET https://gw.example/v1/x?key=AbC123xyz&sig=s1G%2Bv&page=2 failed",
       "GET https://gw.example/v1/x?key=[REDACTED]&sig=[REDACTED]&page=2 failed"},
      {"after a fragment's end and in HTML", "<a href=\"/p?a=1&amp;key=k3y9&amp;b=2#key=x\">",
       "<a href=\"/p?a=1&amp;key=[REDACTED]&amp;b=2#key=[REDACTED]\">"},
      {"a percent-encoded name", "/p?api%5Fkey=K3y123", "/p?api%5Fkey=[REDACTED]"},
      {"short values too", "/p?token=abc&pwd=x1", "/p?token=[REDACTED]&pwd=[REDACTED]"},
      {"a count, an order, a name", "/p?max_tokens=4096&input_tokens=32k&sort_key=name&env_key=GW",
       "/p?max_tokens=4096&input_tokens=32k&sort_key=name&env_key=GW"},
      {"flags", "exec tool --api-key K3y-abc --pass 'p w' --token=T0k3n -pwd=x1 --verbose",
       "exec tool --api-key [REDACTED] --pass '[REDACTED]' --token=[REDACTED] -pwd=[REDACTED] "
       "--verbose"},
      {"a list of arguments",
       R"(["--api-key", "K3y abc", "--sig",)"
       "\n"
       R"(  "s1g"])",
       R"(["--api-key", "[REDACTED]", "--sig",)"
       "\n"
       R"(  "[REDACTED]"])"},
      {"no value to take",
       "tool --api-key --verbose; tool --no-auth run; tool --token\nnext; --auth-method chatgpt",
       "tool --api-key --verbose; tool --no-auth run; tool --token\nnext; --auth-method chatgpt"},
      {"words, not flags", "a re-key --keyboard us x-token y --max-tokens 4096",
       "a re-key --keyboard us x-token y --max-tokens 4096"},
      // What the patterns already masked is left as they wrote it.
      {"a named value the patterns masked", "https://h.example/p?access_token=abcdef123,next&p=2",
       "https://h.example/p?access_token=[REDACTED],next&p=2"},
      {"a bearer token after a flag", "curl --auth Bearer abcdefghijkl", "curl --auth [REDACTED]"},
  };
  for (const RedactCase& c : cases) {
    EXPECT_EQ(redact(c.input), c.expected) << c.name;
  }
}

// A token in a format its issuer publishes is masked wherever it stands, with no name before it;
// what only looks like one stays whole.
TEST(RedactTest, MasksTheTokensOfIssuersFormatsWhereverTheyStand) {
  qo::testing::CyclingDraw draw;
  for (const auto& [format, token] : qo::testing::issuer_token_samples(draw)) {
    EXPECT_EQ(redact(token), "[REDACTED]") << format;
    EXPECT_EQ(redact("upstream said: " + token + ", revoked."),
              "upstream said: [REDACTED], revoked.")
        << format;
    EXPECT_EQ(redact(R"({"detail":")" + token + R"("})"), R"({"detail":"[REDACTED]"})") << format;
    EXPECT_EQ(issuer_tokens_in("GIT_REMOTE=https://h.example/r?x=" + token + "&y=1"),
              std::vector<std::string>{token})
        << format;
    // Glued into a longer identifier, it is none.
    EXPECT_EQ(redact("id_" + token + "_x"), "id_" + token + "_x") << format;
  }
  const std::vector<RedactCase> cases = {
      {"a private key's body",
       "key:\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\nQyNTUxOQ==\n"
       "-----END OPENSSH PRIVATE KEY-----\nok",
       "key:\n-----BEGIN OPENSSH PRIVATE KEY-----\n[REDACTED]\n-----END OPENSSH PRIVATE "
       "KEY-----\nok"},
      {"an encrypted private key's body, escaped in JSON",
       R"({"pem":"-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: )"
       R"(AES-128-CBC,3F1A\n\nMIIEpAIB+/Aa==\n-----END RSA PRIVATE KEY-----"})",
       R"({"pem":"-----BEGIN RSA PRIVATE KEY-----\n[REDACTED]\n-----END RSA PRIVATE KEY-----"})"},
      {"a public key stays", "-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZI\n-----END PUBLIC KEY-----",
       "-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZI\n-----END PUBLIC KEY-----"},
      {"look-alikes",
       "commit 3f786850e387550fdab836ed7e6dc881de23001b id 550e8400-e29b-41d4-a716-446655440000 "
       "model gpt-5-codex claude-sonnet-4-5 path /home/me/.config/gh/hosts.yml "
       "C:\\Users\\me\\AppData\\Roaming\\npm npm_config_registry hf_transfer ghp_short "
       "AIzaShort xoxb-123 AKIAEXAMPLE eyJhbGciOiJIUzI1NiJ9 sk_live_x whsec_ skip-tests",
       "commit 3f786850e387550fdab836ed7e6dc881de23001b id 550e8400-e29b-41d4-a716-446655440000 "
       "model gpt-5-codex claude-sonnet-4-5 path /home/me/.config/gh/hosts.yml "
       "C:\\Users\\me\\AppData\\Roaming\\npm npm_config_registry hf_transfer ghp_short "
       "AIzaShort xoxb-123 AKIAEXAMPLE eyJhbGciOiJIUzI1NiJ9 sk_live_x whsec_ skip-tests"},
  };
  for (const RedactCase& c : cases) {
    EXPECT_EQ(redact(c.input), c.expected) << c.name;
  }
}

// The credentials after any authorization scheme, the values of cookies, and the value of every
// pair whose name holds a credential, in each form a text writes one; a pair whose name holds none
// stays as it is.
TEST(RedactTest, MasksHeadersAndPairsNamedAsCredentials) {
  const std::vector<RedactCase> cases = {
      {"a bearer token with the characters a token may hold",
       "Authorization: Bearer abc+def/ghi=", "Authorization: [REDACTED]"},
      {"a bearer token alone", "sent Bearer abc+def/ghijk== to", "sent [REDACTED] to"},
      {"a short bearer token in a header", "Authorization: Bearer Sh0rtTk",
       "Authorization: [REDACTED]"},
      {"basic", "Authorization: Basic dXNlcjpwYXNzd29yZA==", "Authorization: [REDACTED]"},
      {"any scheme, any case, a proxy's header, in quotes",
       R"(proxy-authorization: token Gt5Hn8Kq3 -H 'Authorization: Digest a1' {"Authorization": "Negotiate YII+/="})",
       R"(proxy-authorization: [REDACTED] -H 'Authorization: [REDACTED]' {"Authorization": "[REDACTED]"})"},
      {"cookies", "Cookie: session=abc123; theme=dark\nSet-Cookie: sid=s3cr3t; Path=/; HttpOnly",
       "Cookie: session=[REDACTED]; theme=[REDACTED]\nSet-Cookie: sid=[REDACTED]; Path=/; "
       "HttpOnly"},
      {"name=value", "AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI/K7MDENG DB_PASSWORD=abc PATH=/usr/bin",
       "AWS_SECRET_ACCESS_KEY=[REDACTED] DB_PASSWORD=[REDACTED] PATH=/usr/bin"},
      {"name: value", "password: hunter2\nuser: bob\nX-Api-Key: k1\nHost: h.example",
       "password: [REDACTED]\nuser: bob\nX-Api-Key: [REDACTED]\nHost: h.example"},
      {"JSON", R"({"client_secret": "x y", "client_id": "abc", "hasKey": true, "key": null})",
       R"({"client_secret": "[REDACTED]", "client_id": "abc", "hasKey": true, "key": null})"},
      {"a date", "token_expires.secret = 1979-05-27T07:32:00Z pwd: 1979-05-27x",
       "token_expires.secret = 1979-05-27T07:32:00Z pwd: [REDACTED]"},
      {"JSON escaped in a string", R"("{\"password\":\"p@ss w\",\"user\":\"bob\"}")",
       R"("{\"password\":\"[REDACTED]\",\"user\":\"bob\"}")"},
      {"TOML",
       "api_token = \"tok\"\nmodel = \"gpt-5\"\n\"X-Auth-Key\" = 'k 2'\nenv_key = \"GW_KEY\"",
       "api_token = \"[REDACTED]\"\nmodel = \"gpt-5\"\n\"X-Auth-Key\" = '[REDACTED]'\nenv_key = "
       "\"GW_KEY\""},
      {"a value ends where a named value ends", "secret=abc,next pwd=x&y",
       "secret=[REDACTED],next pwd=[REDACTED]&y"},
      {"counts, orders and names of something else",
       "max_tokens=4096 input_tokens: 32k sort_key: name token_limit=5 bearer_token_env_var=GW",
       "max_tokens=4096 input_tokens: 32k sort_key: name token_limit=5 bearer_token_env_var=GW"},
      {"names of keys", "config.toml: present; keys: model, model_providers",
       "config.toml: present; keys: model, model_providers"},
      {"no pair", "x == y; a::b https://h.example/p C:\\key file token:\n  next",
       "x == y; a::b https://h.example/p C:\\key file token:\n  next"},
      {"a flag's pair is the flag's", "--no-auth=x --password=p1",
       "--no-auth=x --password=[REDACTED]"},
      {"a table", "http_headers = { \"X-Auth-Key\" = \"v1\" }",
       "http_headers = { \"X-Auth-Key\" = \"[REDACTED]\" }"},
  };
  for (const RedactCase& c : cases) {
    EXPECT_EQ(redact(c.input), c.expected) << c.name;
  }
}

TEST(RedactTest, RuleThatFailsToCompileIsSkipped) {
  const std::vector<RedactionRuleSource> sources = {
      {"a+", "b"},
      {"(unclosed", "x"},
      {"(c)", R"(\2)"},  // names a group the pattern does not have
      {"t", "T"},
  };
  const auto rules = compile_redaction_rules(sources);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(apply_redaction_rules(rules, "caaat"), "cbT");
}

TEST(RedactTest, RulesCompileOnceForConcurrentFirstCalls) {
  std::vector<const std::vector<RedactionRule>*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &redaction_patterns(); });
  }
  for (auto& t : threads) t.join();
  for (const auto* rules : seen) EXPECT_EQ(rules, &redaction_patterns());
  EXPECT_EQ(redaction_patterns().size(), 3u);
}

}  // namespace
}  // namespace qo
