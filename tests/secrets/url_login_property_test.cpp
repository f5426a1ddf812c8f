// Wherever the URL reader reads a password, in addresses generated from a grammar of their pieces
// and set among words, none of it is left in what the masks show: as a value (mask_url_password,
// SecretMask::mask_address) and among words (redact).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "secrets/mask.h"
#include "secrets/redact.h"
#include "secrets/url_password.h"
#include "support/address_grammar.h"
#include "support/text_runs.h"

namespace qo {
namespace {

using testing::count_of;
using testing::runs_of;
using testing::without_dropped;

constexpr std::size_t kRun = 6;  // the shortest value a mask must hide (a named value's bound)
constexpr std::size_t kTexts = 20000;
constexpr uint32_t kSeed = 71;

// The text with the passwords a mask must hide cut out (all, or those of addresses that end alike
// among words): where a run of one may also stand.
std::string without_passwords(const testing::GeneratedText& generated, bool among_words) {
  std::string rest = generated.text;
  for (auto it = generated.addresses.rbegin(); it != generated.addresses.rend(); ++it) {
    if (!it->address.password) continue;
    if (among_words && !it->address.ends_alike_among_words) continue;
    const testing::ReadPassword& password = *it->address.password;
    rest.replace(it->at + password.begin, password.end - password.begin, "\x1e");
  }
  return without_dropped(rest);
}

// A run of the password shown more often than the rest of the text holds it.
std::optional<std::string> shown_run(const testing::ReadPassword& password, std::string_view shown,
                                     std::string_view rest) {
  // What the masks write stands for nothing of a password.
  std::string read = without_dropped(shown);
  for (std::size_t at = read.find(kMaskedUserInfo); at != std::string::npos;
       at = read.find(kMaskedUserInfo, at)) {
    read.replace(at, kMaskedUserInfo.size(), "\x1e");
  }
  for (const std::string* form : {&password.as_read, &password.decoded}) {
    for (const std::string& run : runs_of(*form, kRun)) {
      if (count_of(read, run) > count_of(rest, run)) return run;
    }
  }
  return std::nullopt;
}

TEST(UrlLoginProperty, NoPasswordTheReaderReadsIsLeftInWhatTheMasksShow) {
  testing::AddressGrammar grammar(kSeed);
  std::size_t passwords = 0;
  std::size_t among_words = 0;
  for (std::size_t i = 0; i < kTexts; ++i) {
    const testing::GeneratedText generated = grammar.text();
    const std::string rest = without_passwords(generated, false);
    const std::string rest_among_words = without_passwords(generated, true);
    const std::string as_value = mask_url_password(generated.text);
    const std::string as_url = SecretMask().mask_address(generated.text);
    const std::string as_text = redact(generated.text);
    for (const testing::PlacedAddress& placed : generated.addresses) {
      if (!placed.address.password) continue;
      ++passwords;
      const testing::ReadPassword& password = *placed.address.password;
      const auto expect_hidden = [&](std::string_view what, std::string_view shown,
                                     std::string_view rest) {
        const std::optional<std::string> run = shown_run(password, shown, rest);
        EXPECT_FALSE(run) << what << " shows \"" << run.value_or("") << "\" of the password \""
                          << password.as_read << "\" read in \"" << placed.address.text
                          << "\"\ntext:  \"" << generated.text << "\"\nshown: \"" << shown << "\"";
      };
      expect_hidden("mask_url_password", as_value, rest);
      expect_hidden("mask_address", as_url, rest);
      // Among words an address whose login holds a line break before it, or white space or a
      // quote after a whole host, reads as an address followed by words (see the grammar).
      if (placed.address.ends_alike_among_words) {
        ++among_words;
        expect_hidden("redact", as_text, rest_among_words);
      }
    }
    if (HasFailure()) break;
  }
  // The grammar reaches what the test is about.
  EXPECT_GT(passwords, kTexts / 3);
  EXPECT_GT(among_words, passwords / 2);
}

}  // namespace
}  // namespace qo
