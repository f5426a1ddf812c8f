// A key masked in every form a text carries it in.
#include "secrets/secret_mask.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qo {
namespace {

struct MaskCase {
  const char* name;
  std::string key;
  std::string text;
  std::string masked;
};

// A key with the characters that JSON and TOML escape and URLs encode.
const std::string kOddKey = R"(sk-ab"cd\ef$&gh12345678)";

TEST(SecretMask, MasksTheKeyInEveryFormATextCarriesIt) {
  const std::vector<MaskCase> cases{
      {"as is", kOddKey, "key " + kOddKey + " refused", "key [REDACTED] refused"},
      {"JSON or TOML string", kOddKey, R"(key "sk-ab\"cd\\ef$&gh12345678" refused)",
       R"(key "[REDACTED]" refused)"},
      {"escaped solidus", "sk-ab/cd12345678", R"(key sk-ab\/cd12345678.)", "key [REDACTED]."},
      {"\\u escapes in any letter case", kOddKey,
       R"(\u0073k-ab\u0022cd\u005Cef\u0024\u0026gh12345678)", "[REDACTED]"},
      {"surrogate pair and \\U escape", "sk-\U0001F600abcdefgh",
       R"(a sk-\ud83d\ude00abcdefgh b sk-\U0001F600abcdefgh)", "a [REDACTED] b [REDACTED]"},
      {"percent-encoded", kOddKey, "u?k=sk-ab%22cd%5cef%24%26gh12345678&x=1", "u?k=[REDACTED]&x=1"},
      {"form-encoded", "sk-ab cd+ef1234", "k=sk-ab+cd%2Bef1234&m=x", "k=[REDACTED]&m=x"},
      {"key around its neighbours", "abcd", "xabcdy abcdabcd", "x[REDACTED]y [REDACTED]"},
      {"an escape that is not the key stays", kOddKey, R"(a \"quoted\" \u0041 %41 text+)",
       R"(a \"quoted\" \u0041 %41 text+)"},
      {"a lone surrogate is no character", "sk-\U0001F600abcdefgh", R"(sk-\ud83dabcdefgh)",
       R"(sk-\ud83dabcdefgh)"},
      {"masked form after the escaped key", kOddKey, R"("sk-ab\"cd\\ef$&gh12345678" sk-ab**5678)",
       R"("[REDACTED]" [REDACTED])"},
      {"as an argument error quotes a control character",
       "Cj9WLz\xC2\x85"
       "e6qy\tx",
       R"(invalid type: string "Cj9WLz\u{85}e6qy\tx", expected a boolean)",
       R"(invalid type: string "[REDACTED]", expected a boolean)"},
      {"and a NUL", std::string("ab\0cdefgh", 9), R"("ab\0cdefgh")", R"("[REDACTED]")"},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(mask_secret_in_text(c.text, c.key), c.masked) << c.name;
  }
}

// The forms a server or a tool echoes a secret in, each masked where it stands with what is around
// it kept: base64 of a longer secret read back wherever its groups begin (the characters that
// hold a bit of it masked), of a shorter one by its forms at the three places of a group, and the
// escapes and references other programs write.
TEST(SecretMask, MasksTheSecretInTheFormsAServerOrAToolEchoesIt) {
  const std::string longer = "Qk+Zr8TailPartialAbCd";  // 21 characters
  const std::string shorter = "p4ss-w0rd";
  const std::vector<MaskCase> cases{
      {"base64", longer, "token: UWsrWnI4VGFpbFBhcnRpYWxBYkNk end", "token: [REDACTED] end"},
      {"base64 after a user's name", longer, "Basic bWU6UWsrWnI4VGFpbFBhcnRpYWxBYkNk",
       "Basic bWU6[REDACTED]"},
      {"base64 of a line", longer, "UWsrWnI4VGFpbFBhcnRpYWxBYkNkCg==", "[REDACTED]Cg=="},
      {"base64, two bytes into a group", longer,
       "YWJRaytacjhUYWlsUGFydGlhbEFiQ2R4eXo=", "YW[REDACTED]4eXo="},
      {"URL-safe base64", longer, "fn5RaytacjhUYWlsUGFydGlhbEFiQ2Q_Pw==", "fn[REDACTED]_Pw=="},
      {"base64 cut inside a group", longer, "..nI4VGFpbFBhcnRpYWxBYkNk", "..nI4[REDACTED]"},
      {"short: base64", shorter, "[cDRzcy13MHJk]", "[[REDACTED]]"},
      {"short: base64 of a line", shorter, "cDRzcy13MHJkCg==", "[REDACTED]Cg=="},
      {"short: one byte into a group", shorter, "YXA0c3MtdzByZAo=", "YX[REDACTED]Ao="},
      {"short: two bytes into a group", shorter, "YWJwNHNzLXcwcmQK", "YWJ[REDACTED]QK"},
      {"shortest: base64 with its padding", "pass", "Basic cGFzcw==", "Basic [REDACTED]"},
      // Fewer than 8 characters of its base64 stand in the base64 of other words.
      {"shortest: no form of fewer than 8", "pass", "cGFzc3dvcmQ=", "cGFzc3dvcmQ="},
      {"percent-encoded twice", kOddKey, "u?k=sk-ab%2522cd%255cef%2524%2526gh12345678&x=1",
       "u?k=[REDACTED]&x=1"},
      {"form-encoded twice", "sk-ab cd+ef1234", "k=sk-ab%2Bcd%252Bef1234&m", "k=[REDACTED]&m"},
      {"named references in any case", kOddKey, "<p>sk-ab&quot;cd\\ef$&AMP;gh12345678</p>",
       "<p>[REDACTED]</p>"},
      {"decimal and hex references", kOddKey, "sk-ab&#34;cd&#92;ef&#x24;&#X26;gh12345678",
       "[REDACTED]"},
      {"\\x escapes: a character's bytes, a code point",
       "Cj9WLz\xC2\x85"
       "e6qy",
       R"(b'Cj9WLz\xc2\x85e6qy' and 'Cj9WLz\x85e6qy')", "b'[REDACTED]' and '[REDACTED]'"},
      {"\\x escapes of ASCII", kOddKey, R"(sk-ab\x22cd\x5Cef$&gh12345678)", "[REDACTED]"},
      {"what is no escape or reference stays", kOddKey, R"(&amp &#xZZ; &bogus; \x4 %25 base64!)",
       R"(&amp &#xZZ; &bogus; \x4 %25 base64!)"},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(mask_secret_in_text(c.text, c.key), c.masked) << c.name;
  }
}

TEST(SecretMask, MasksSeveralKeysAndTheMaskedFormsOfEach) {
  const std::vector<std::string> keys{"sk-first0000aaaa", " sk-second111bbbb ", "abc", ""};
  EXPECT_EQ(mask_secrets_in_text("sk-first0000aaaa sk-second111bbbb abc", keys),
            "[REDACTED] [REDACTED] abc");
  // A beginning of one key with the ending of another is no masked form.
  EXPECT_EQ(mask_secrets_in_text("sk-f***aaaa sk-s**bbbb sk-f**bbbb", keys),
            "[REDACTED] [REDACTED] sk-f**bbbb");
  EXPECT_EQ(mask_secrets_in_text("nothing here", {}), "nothing here");
}

// A key of a megabyte, one letter repeated: masked whole as it is and percent-encoded (with the
// letter after it, which ends a run of twelve of the key's letters), its masked form still found
// in a text shorter than the key.
TEST(SecretMask, MasksAVeryLongUniformKeyWhole) {
  const std::string key = "sk-" + std::string(std::size_t{1} << 20, 'a');
  EXPECT_EQ(mask_secret_in_text("a" + key + "a b aaaa", key), "a[REDACTED] b aaaa");
  EXPECT_EQ(mask_secret_in_text("k=sk%2D" + key.substr(3) + "&x", key), "k=[REDACTED]&x");
  EXPECT_EQ(mask_secret_in_text("shown as sk-aa****aaaa.", key), "shown as [REDACTED].");
}

// A part of a key counts as the key from 12 consecutive characters on, in every form a text
// carries it; fewer, or characters of two keys side by side, are no part of either.
TEST(SecretMask, MasksEveryRunOfTwelveCharactersOfAKey) {
  const std::string key = "Qk+Zr8TailPartialAbCdEfGhIjKlMnOp";  // 33 characters
  const std::string cyrillic = "ключ-доступа-шлюза";            // 18 characters, 34 bytes
  const std::vector<MaskCase> cases{
      {"a run of 11", key, "x " + key.substr(3, 11) + " y", "x " + key.substr(3, 11) + " y"},
      {"a run of 12", key, "x " + key.substr(3, 12) + " y", "x [REDACTED] y"},
      {"the head of a header", key, "denied: Bearer " + key.substr(0, 20),
       "denied: Bearer [REDACTED]"},
      {"the tail, with the letters around it", key, "..." + key.substr(20) + "\"",
       "...[REDACTED]\""},
      {"two runs of one key", key, key.substr(0, 12) + "-" + key.substr(14, 12),
       "[REDACTED]-[REDACTED]"},
      {"percent-encoded", key, "k=Qk%2BZr8TailPart&m", "k=[REDACTED]&m"},
      {"form-encoded, the key's plus as %2B and a blank as plus", "Zr8 Tail+PartialAb",
       "k=Zr8+Tail%2BPart&m", "k=[REDACTED]&m"},
      {"escaped in JSON", key, R"({"e":"\u0051k+Zr8TailPa"})", R"({"e":"[REDACTED]"})"},
      {"counted in characters: 11", cyrillic, "x " + cyrillic.substr(0, 21) + " y",
       "x " + cyrillic.substr(0, 21) + " y"},
      {"counted in characters: 12", cyrillic, "x " + cyrillic.substr(0, 23) + " y",
       "x [REDACTED] y"},
      // The masked forms the program shows keep fewer than 12 characters of the key.
      {"a masked form with a long head", key, "as Qk+Zr8TailPartial****MnOp.",
       "as [REDACTED]****MnOp."},
      {"a masked form of token characters", "sk-abcdefghijklmnopqrstu",
       "as sk-abcdefghijklm****stu.", "as [REDACTED]."},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(mask_secret_in_text(c.text, c.key), c.masked) << c.name;
  }
}

TEST(SecretMask, RunsAreOfOneKeyAndAKeyInsideAnotherBreaksNone) {
  const std::vector<std::string> keys{"AAAAAAtoken-oneBBBBBB", "CCCCCCtoken-twoDDDDDD", "one7BB"};
  // The end of one key against the beginning of another: 6 characters of each.
  EXPECT_EQ(mask_secrets_in_text("x BBBBBBCCCCCC y", keys), "x BBBBBBCCCCCC y");
  EXPECT_EQ(mask_secrets_in_text("x token-oneBBBBBBCCCCCCtoken-two y", keys), "x [REDACTED] y");
  // A shorter known secret inside a run of a longer one: the run is masked whole.
  const std::vector<std::string> nested{"prefix-one7BB-suffix", "one7BB"};
  EXPECT_EQ(mask_secrets_in_text("x fix-one7BB-suf y one7BB", nested), "x [REDACTED] y [REDACTED]");
}

// A value the program shows as "abc****wxyz" keeps that form; its runs are masked all the same.
TEST(SecretMask, KeepsTheShownFormOfAValueAndMasksItsRuns) {
  const std::string value[] = {"v4lue-of-a-variable-9876"};
  EXPECT_EQ(
      mask_secrets_in_text("shown v4l****9876, echoed v4lue-of-a-va", value, MaskedForms::Keep),
      "shown v4l****9876, echoed [REDACTED]");
}

// Masked before the cut: a key that goes on past the kept bytes is masked up to them; a text with
// nothing to mask is cut to exactly the kept bytes.
// A TOML multi-line string may carry a key over lines it joins with a backslash; and the spans a
// masking replaces, handed to a caller that masks spans of its own, replace the same text.
TEST(SecretMask, MasksAKeyOverJoinedLinesAndTellsWhereItMasks) {
  const std::vector<std::string> keys = {"s3cret-Value", "long-secret-0123456789"};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a = \"\"\"s3cret-\\\n    Value\"\"\"\n", "a = \"\"\"[REDACTED]\"\"\"\n"},
      {"b = \"long-secret-01\\\r\n\t\n  23456789\" c", "b = \"[REDACTED]\" c"},
      {"s3cret-Values and s3cret\\u002DValue, secret-0123456789 # x",
       "[REDACTED]s and [REDACTED], [REDACTED] # x"},
      {"no key here", "no key here"},
  };
  for (const auto& [text, masked] : cases) {
    EXPECT_EQ(mask_secrets_in_text(text, keys, MaskedForms::Keep), masked) << text;
    std::string replaced;
    std::size_t kept = 0;
    for (const TextSpan& span : secret_spans_in_text(text, keys)) {
      replaced += text.substr(kept, span.begin - kept) + "[REDACTED]";
      kept = span.end;
    }
    EXPECT_EQ(replaced + text.substr(kept), masked) << text;
  }
}

}  // namespace
}  // namespace qo
