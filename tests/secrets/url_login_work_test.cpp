// The login rule's work grows in proportion to the text, whatever shape would make it read a part
// of the text again for each address, "@" or line in it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "secrets/url_login.h"

namespace qo {
namespace {

std::string repeated(std::string_view part, std::size_t size) {
  std::string text;
  text.reserve(size + part.size());
  while (text.size() < size) text += part;
  return text;
}

std::size_t looks_at(std::string_view text, ReadAs read_as) {
  std::size_t looks = 0;
  find_url_logins(text, looks, read_as);
  return looks;
}

TEST(UrlLoginWork, GrowsInProportionToTheTextWhateverItsShape) {
  struct Shape {
    std::string what;
    std::string head;  // before the repeated part
    std::string part;
    std::string tail;  // after it
  };
  const std::vector<Shape> shapes = {
      // Each address's authority runs on to the text's end.
      {"addresses without an end", "", "https:a:b ", "@h"},
      // Each address weighs every "@" after it.
      {"an address then many at signs", "https://u:p", "@ x", "@h/"},
      {"addresses among at signs", "", "https:a@ ", ""},
      // Each address the reader refuses runs on to the end of its line.
      {"refused addresses on one line", "", "https://a:b/ ", "@h"},
      {"refused addresses glued", "", "https://a:b/", "@h"},
      // Each address is the inside of the one before.
      {"addresses inside logins", "", "http://a:b/http:c@d", "@h/"},
      // Schemes, slashes and what the reader drops.
      {"a long scheme", "", "ht\tt", "ps://u:p@h"},
      {"colons", "", ":", "@"},
      {"slashes", "https:", "/\\\t", "u:p@h"},
      {"brackets", "", "https://u:p@[", "@h"},
      {"hosts and ports", "", "https://u:p@h:1", "@h"},
      {"blanks after hosts", "", "ftp://u:p@host a", "@b"},
      {"line breaks in logins", "", "https://us:ab\ncd", "@h/"},
      {"words after a whole host", "", "https://gw.test says a:b", "@c"},
  };
  constexpr std::size_t kSmall = 16 * 1024;
  constexpr std::size_t kLarge = 4 * kSmall;
  for (const Shape& shape : shapes) {
    for (const ReadAs read_as : {ReadAs::Value, ReadAs::Text}) {
      const std::size_t small =
          looks_at(shape.head + repeated(shape.part, kSmall) + shape.tail, read_as);
      const std::size_t large =
          looks_at(shape.head + repeated(shape.part, kLarge) + shape.tail, read_as);
      // Four times the text, four times the work; a finder that read again would take sixteen.
      EXPECT_LE(large, 5 * small) << shape.what << (read_as == ReadAs::Text ? ", among words" : "")
                                  << ": " << small << " looks, then " << large;
      EXPECT_LE(small, 40 * kSmall) << shape.what;
    }
  }
}

}  // namespace
}  // namespace qo
