// A set of secrets is made ready to be looked for once, however many texts it masks (a few learned
// beside many are made ready over them, masking as one set of all), and a text is
// then masked in work that grows with its length alone, however many secrets are known.
#include "secrets/secret_matcher.h"

#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "secrets/known_secrets.h"
#include "secrets/learned_secrets.h"
#include "secrets/mask.h"
#include "secrets/secret_mask.h"
#include "support/basic_login.h"

namespace qo {
namespace {

// `count` distinct credentials: four in five short (matched whole), one in five long (found by its
// runs), as a large config.toml holds them.
std::vector<std::string> credentials(std::size_t count) {
  std::vector<std::string> values;
  uint32_t state = 77;
  for (std::size_t i = 0; i < count; ++i) {
    std::string value = "c" + std::to_string(i) + "-";
    const std::size_t length = i % 5 == 4 ? 40 : 10;
    while (value.size() < length) {
      state = state * 1103515245u + 12345u;
      value += static_cast<char>('a' + (state >> 16) % 26);
    }
    values.push_back(std::move(value));
  }
  return values;
}

// A text of about `size` bytes that holds some of the credentials here and there.
std::string text_of(std::size_t size, const std::vector<std::string>& values) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) {
    text += "line " + std::to_string(i) + ": upstream said " + values[(i * 7919) % values.size()] +
            " for http://host/v1?x=" + std::to_string(i) + "\n";
  }
  return text;
}

TEST(SecretMatcher, EachSetOfSecretsIsBuiltOnceWhateverTheTextsItMasks) {
  const std::vector<std::string> values = credentials(2000);
  LearnedSecrets learned;
  std::size_t before = secret_matchers_built();
  learned.learn_credentials(values);
  EXPECT_EQ(secret_matchers_built(), before + 1) << "learning builds the new set's matcher";

  // Every reader of what is learned, a command's mask and a copy of the set among them, masks
  // with that one matcher.
  before = secret_matchers_built();
  const SecretMask mask(std::shared_ptr<const LearnedSecrets>(&learned, [](auto*) {}));
  const KnownSecrets copy = *learned.snapshot();
  for (int i = 0; i < 200; ++i) {
    const std::string text = "text " + std::to_string(i) + " " + values[i];
    EXPECT_EQ(learned.mask(text), "text " + std::to_string(i) + " [REDACTED]");
    EXPECT_EQ(mask.mask(text), learned.mask(text));
    EXPECT_EQ(copy.mask(text), learned.mask(text));
  }
  learned.learn_credentials(values);  // nothing new
  EXPECT_EQ(secret_matchers_built(), before);

  // A command's own secrets: one more matcher for all its texts, never one per text.
  SecretMask with_key = mask;
  with_key.own().add_key("sk-typed-0123456789abcdef");
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(with_key.mask("key sk-typed-0123456789abcdef " + values[i]),
              "key [REDACTED] [REDACTED]");
  }
  EXPECT_EQ(secret_matchers_built(), before + 1);
}

// Work counted, not time: four times the text is about four times the work, and a hundred times
// the secrets known is about the same work.
TEST(SecretMatcher, ATextIsMaskedInWorkThatGrowsWithItsLengthAlone) {
  const std::vector<std::string> many = credentials(100'000);
  const std::vector<std::string> few(many.begin(), many.begin() + 1000);
  const SecretMatcher of_many({}, many);
  const SecretMatcher of_few({}, few);
  const SecretMatcher* many_known[] = {&of_many};
  const SecretMatcher* few_known[] = {&of_few};

  const std::string text = text_of(64 << 10, few);
  const std::string longer = text_of(256 << 10, few);
  const std::size_t work = mask_work(text, many_known);
  EXPECT_LT(mask_work(longer, many_known), 5 * work);
  EXPECT_LT(work, 2 * mask_work(text, few_known));
}

// The base64 forms of the shorter secrets stand in the table of windows beside the longer
// secrets, never in their place: longer secrets the table has room for (of a megabyte each, up to
// its whole room) are looked up there, not read anew for each text, whatever forms there are.
TEST(SecretMatcher, TheFormsOfShorterSecretsTakeNoLongerSecretsPlaceInTheTable) {
  std::vector<std::string> values;
  for (char letter = 'a'; values.size() < 8; ++letter) {
    values.emplace_back(kIndexedRunBytes / 8, letter);
  }
  for (int i = 0; i < 10; ++i) values.push_back("short-" + std::to_string(10'000 + i));
  const SecretMatcher matcher({}, values);
  const SecretMatcher* matchers[] = {&matcher};
  const std::string text = "said " + values[11] + " and " + std::string(20, 'h');
  EXPECT_EQ(mask_by_value(text, matchers), "said [REDACTED] and [REDACTED]");
  EXPECT_LT(mask_work(text, matchers), 10'000u);
}

// Secrets of letters, digits, "-" and "_": keys ("sk-" and more), and values of either kind, some
// shorter than a run (matched whole), most longer (found by their runs).
std::string random_secret(std::mt19937& random, std::string_view prefix, std::size_t length) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string secret(prefix);
  while (secret.size() < length) secret += kAlphabet[random() % kAlphabet.size()];
  return secret;
}

std::vector<std::string> random_secrets(std::mt19937& random, std::size_t count,
                                        std::string_view prefix) {
  std::vector<std::string> secrets;
  for (std::size_t i = 0; i < count; ++i) {
    secrets.push_back(
        random_secret(random, prefix, i % 3 == 0 ? 6 + random() % 6 : 12 + random() % 40));
  }
  return secrets;
}

// A secret as a text may carry it: whole, a part of it, percent-encoded, escaped in a JSON string,
// in base64 after a few bytes, or, for a key, its masked form.
std::string carried(std::mt19937& random, const std::string& secret, bool key) {
  switch (random() % 6) {
    case 0: return secret;
    case 1: {
      const std::size_t begin = random() % (secret.size() / 2 + 1);
      return secret.substr(begin, 6 + random() % secret.size());
    }
    case 2: {
      std::string encoded;
      for (unsigned char c : secret) encoded += fmt::format("%{:02X}", c);
      return encoded;
    }
    case 3: {
      std::string escaped;
      for (unsigned char c : secret)
        escaped += random() % 2 ? fmt::format("\\u{:04x}", c) : std::string(1, c);
      return escaped;
    }
    case 4: return qo::test::base64_of(std::string("ab", random() % 3) + secret);
    default: return key ? secret.substr(0, 5) + "****" + secret.substr(secret.size() - 4) : secret;
  }
}

// A matcher built over an earlier one, of the secrets learned since, masks every text as one
// matcher of all of them does, byte for byte: whole secrets and runs of either set, also where one
// of the earlier set and one of the later stand side by side (their runs make one), encoded, the
// masked forms of the keys of either, and the Basic credentials of the logins of either.
TEST(SecretMatcher, AMatcherBuiltOverAnEarlierOneMasksAsOneOfAll) {
  std::mt19937 random(83);
  const std::vector<std::string> earlier_keys = random_secrets(random, 30, "sk-");
  const std::vector<std::string> earlier_values = random_secrets(random, 600, "");
  const std::vector<std::string> later_keys = random_secrets(random, 6, "sk-");
  const std::vector<std::string> later_values = random_secrets(random, 60, "");
  std::vector<std::string> keys = earlier_keys;
  keys.insert(keys.end(), later_keys.begin(), later_keys.end());
  std::vector<std::string> values = earlier_values;
  values.insert(values.end(), later_values.begin(), later_values.end());

  const std::vector<std::string> earlier_logins = {"me:" + earlier_values[0]};
  const std::vector<std::string> later_logins = {"you:" + later_values[0]};
  const std::vector<std::string> logins = {earlier_logins[0], later_logins[0]};
  const SecretMatcher of_all(keys, values, logins);
  const SecretMatcher over(
      std::make_shared<const SecretMatcher>(earlier_keys, earlier_values, earlier_logins),
      later_keys, later_values, later_logins);
  const SecretMatcher* all[] = {&of_all};
  const SecretMatcher* layered[] = {&over};
  const std::vector<const std::vector<std::string>*> sets = {&earlier_keys, &earlier_values,
                                                             &later_keys, &later_values};
  std::size_t masked = 0;
  for (int round = 0; round < 400; ++round) {
    std::string text = "said:";
    for (int piece = 0; piece < 6; ++piece) {
      const std::size_t set = random() % sets.size();
      const std::vector<std::string>& secrets = *sets[set];
      text += carried(random, secrets[random() % secrets.size()], set % 2 == 0);
      if (random() % 3 != 0) text += random() % 2 ? " " : "&x=";
      if (random() % 20 == 0) text += "Basic " + qo::test::base64_of(logins[random() % 2]) + " ";
    }
    SCOPED_TRACE(text);
    const std::string expected = mask_by_value(text, all);
    EXPECT_EQ(mask_by_value(text, layered), expected);
    EXPECT_EQ(secret_spans(text, layered), secret_spans(text, all));
    if (expected != text) ++masked;
  }
  EXPECT_GT(masked, 300u);
}

}  // namespace
}  // namespace qo
