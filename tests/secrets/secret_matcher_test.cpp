// A set of secrets is made ready to be looked for once, however many texts it masks, and a text is
// then masked in work that grows with its length alone, however many secrets are known.
#include "secrets/secret_matcher.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "secrets/known_secrets.h"
#include "secrets/learned_secrets.h"
#include "secrets/mask.h"
#include "secrets/secret_mask.h"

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

}  // namespace
}  // namespace qo
