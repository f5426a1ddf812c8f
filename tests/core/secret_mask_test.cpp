// A key masked in every form a text carries it in.
#include "core/secret_mask.h"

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

// A key of a megabyte, one letter repeated: masked whole as it is and percent-encoded, its masked
// form still found in a text shorter than the key.
TEST(SecretMask, MasksAVeryLongUniformKeyWhole) {
  const std::string key = "sk-" + std::string(std::size_t{1} << 20, 'a');
  EXPECT_EQ(mask_secret_in_text("a" + key + "a b aaaa", key), "a[REDACTED]a b aaaa");
  EXPECT_EQ(mask_secret_in_text("k=sk%2D" + key.substr(3) + "&x", key), "k=[REDACTED]&x");
  EXPECT_EQ(mask_secret_in_text("shown as sk-aa****aaaa.", key), "shown as [REDACTED].");
}

}  // namespace
}  // namespace qo
