// The one mask of every shown text: what is learned when the text is masked, the command's own
// secrets, then the patterns.
#include "secrets/mask.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/json_value.h"

namespace qo {
namespace {

// A secret holding what ends a pattern's value, after a name the patterns know: the pattern that
// ran first would cut it and leave its tail in view.
TEST(SecretMask, LearnedValuesComeBeforeThePatterns) {
  auto learned = std::make_shared<LearnedSecrets>();
  const SecretMask mask(learned);
  for (const std::string secret :
       {"Kx9mPq2vL8'Zr7tWq4", "Kx9mPq2vL8 Zr7tWq4", "Kx9mPq2vL8&Zr7tWq4", "Kx9mPq2vL8,Zr7tWq4",
        "Kx9mPq2vL8\xC2\xA0Zr7tWq4", "Kx9mPq2vL8\xC2\x85Zr7tWq4"}) {
    KnownSecrets stored;
    stored.add(secret);
    learned->learn(stored);  // after the mask was made: it masks what is known when it masks
    EXPECT_EQ(mask.mask("using OPENAI_API_KEY=" + secret + " and token: " + secret +
                        " at /v1?key=" + secret + " by --api-key " + secret),
              "using OPENAI_API_KEY=[REDACTED] and token: [REDACTED] at /v1?key=[REDACTED] by "
              "--api-key [REDACTED]")
        << secret;
  }
  // The patterns still mask what nothing learned holds.
  EXPECT_EQ(mask.mask("Authorization: Bearer abcdefghijklmnop"), "Authorization: [REDACTED]");
}

TEST(SecretMask, OwnSecretsAreMaskedBesideWhatIsLearnedAndNeverLearned) {
  auto learned = std::make_shared<LearnedSecrets>();
  SecretMask mask(learned);
  mask.own().add_key("typed-Qk7Zr8Wv2Lm4Np6");
  EXPECT_EQ(mask.mask("key typed-Qk7Zr8Wv2Lm4Np6, shown as typ****Np6"),
            "key [REDACTED], shown as [REDACTED]");
  EXPECT_EQ(learned->mask("key typed-Qk7Zr8Wv2Lm4Np6"), "key typed-Qk7Zr8Wv2Lm4Np6");
  EXPECT_TRUE(learned->snapshot()->empty());
}

// For a text whose shown form is fixed otherwise: the values alone; an address shown as a request
// reads it.
TEST(SecretMask, ValuesAloneAndAddresses) {
  KnownSecrets own;
  own.add_password("pw'Secret123");
  const SecretMask mask(own);
  EXPECT_EQ(mask.mask_values("https://gw/v1?q=pw'Secret123&api_key=abcdefgh"),
            "https://gw/v1?q=[REDACTED]&api_key=abcdefgh");
  EXPECT_EQ(mask.mask("https://gw/v1?q=pw'Secret123&api_key=abcdefgh"),
            "https://gw/v1?q=[REDACTED]&api_key=[REDACTED]");
  EXPECT_EQ(SecretMask().mask_address("https://u:p@ss word@h/v1"), "https://[REDACTED]@h/v1");
}

// The head of a text read further than it is shown (a server's answer cut for display): a secret
// that goes on across the cut is masked up to it.
TEST(SecretMask, MasksTheHeadOfALongerTextBeforeTheCut) {
  const std::string key = "sk-" + std::string(40, 'k') + "0123456789";
  KnownSecrets own;
  own.add_key(key);
  own.add_password("pw1234");
  const SecretMask mask(own);
  const std::string text = "0123456789" + key + " after";
  EXPECT_EQ(mask.mask_values_in_head(text, 15), "0123456789[REDACTED]");
  // Four characters of the key before the cut, the rest of a run after it.
  EXPECT_EQ(mask.mask_values_in_head(text, 14), "0123456789[REDACTED]");
  EXPECT_EQ(mask.mask_values_in_head(text, 10), "0123456789");
  EXPECT_EQ(mask.mask_values_in_head("plain text, nothing in it", 5), "plain");
  // A short secret cut in two is masked too.
  EXPECT_EQ(mask.mask_values_in_head("ab pw1234 cd", 5), "ab [REDACTED]");
}

TEST(SecretMask, ARefusalsTextsAreMasked) {
  KnownSecrets own;
  own.add_password("hunter2-Secret");
  const SecretMask mask(own);
  json::Value plain = "Command hunter2-Secret not found";
  mask_refusal(plain, mask);
  EXPECT_EQ(plain, "Command [REDACTED] not found");
  json::Value error = {{"kind", "other"},
                       {"message", "failed for hunter2-Secret"},
                       {"params", {{"url", "https://u:hunter2-Secret@h/"}, {"n", 3}}}};
  mask_refusal(error, mask);
  EXPECT_EQ(error["message"], "failed for [REDACTED]");
  EXPECT_EQ(error["params"]["url"], "https://[REDACTED]@h/");
  EXPECT_EQ(error["params"]["n"], 3);
  EXPECT_EQ(error["kind"], "other");
}

}  // namespace
}  // namespace qo
