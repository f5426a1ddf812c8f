// Addresses generated from the grammar of their pieces, set in a config.toml wherever one can
// stand: strings of each kind (escapes and joined lines among them), comments, quoted keys, table
// headers and lines no reader reads. Wherever the URL reader reads a password in one, none of it
// is left in what the status or the report shows; the look-alike lines are kept byte for byte.
#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/ascii.h"
#include "core/toml_string.h"
#include "secrets/shown_config_file.h"
#include "support/address_grammar.h"
#include "support/text_runs.h"

namespace qo {
namespace {

using testing::count_of;
using testing::runs_of;
using testing::without_dropped;

constexpr std::size_t kRun = 6;  // the shortest value a mask must hide
constexpr int kFiles = 3000;
constexpr uint32_t kSeed = 71;

bool has_line_break(std::string_view text) {
  return text.find_first_of("\n\r") != std::string_view::npos;
}

// A control character no TOML string may hold as it is (a tab aside).
bool is_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && c != '\t') || byte == 0x7F;
}

std::string unicode_escape(char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(c);
  return std::string("\\u00") + kHex[byte >> 4] + kHex[byte & 0xF];
}

// One address in a file, where the status shows it.
struct Placed {
  testing::GeneratedAddress address;
  std::string line;
};

class AddressFileMaker {
 public:
  explicit AddressFileMaker(uint32_t seed) : grammar_(seed), random_(seed) {}

  std::vector<Placed> file() {
    std::vector<Placed> placed;
    const std::size_t count = 2 + below(6);
    for (std::size_t i = 0; i < count; ++i) placed.push_back(place(grammar_.address()));
    return placed;
  }

 private:
  std::size_t below(std::size_t n) { return random_() % n; }
  bool chance(std::size_t one_in) { return below(one_in) == 0; }
  std::string key() { return "p" + std::to_string(++counter_) + "_url"; }

  Placed place(testing::GeneratedAddress address) {
    const std::string& text = address.text;
    // A line break can stand only in a multi-line string.
    const std::size_t where = has_line_break(text) ? below(2) : below(7);
    std::string line;
    switch (where) {
      case 0: line = key() + " = \"\"\"\n" + basic(text, true) + "\"\"\""; break;
      case 1:
        line = literal_fits(text, true) ? key() + " = '''\n" + text + "'''"
                                        : key() + " = \"" + basic(text, false) + "\"";
        break;
      case 2:
        line = literal_fits(text, false) ? key() + " = '" + text + "'"
                                         : key() + " = \"" + basic(text, false) + "\"";
        break;
      case 3: line = "# see " + text; break;
      case 4: line = "\"" + basic(text, false) + "\" = 1"; break;
      case 5: line = "[servers.\"" + basic(text, false) + "\"]"; break;
      default: line = key() + " = " + text; break;  // what no reader reads
    }
    return {.address = std::move(address), .line = std::move(line)};
  }

  // Whether a literal string holds the text as it is.
  static bool literal_fits(std::string_view text, bool multi_line) {
    for (char c : text) {
      if (c == '\'' || (is_control(c) && !(multi_line && (c == '\n' || c == '\r')))) return false;
    }
    return !multi_line || !text.ends_with('\'');
  }

  // A basic string's body for the text: what must be escaped is, some letters are too, and in a
  // multi-line one a line may end in a backslash before a character that is no blank.
  std::string basic(std::string_view text, bool multi_line) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
      const bool inside_character = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
      if (multi_line && i > 0 && !blank && !inside_character && chance(6)) {
        out += "\\\n" + std::string(below(3), ' ');
      }
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (c == '\n' && multi_line && chance(2)) {
        out += '\n';
      } else if (c == '\t' && chance(2)) {
        out += '\t';
      } else if (is_control(c)) {
        out += c == '\n' ? "\\n" : c == '\t' ? "\\t" : unicode_escape(c);
      } else if (is_ascii_letter(c) && chance(8)) {
        out += unicode_escape(c);
      } else {
        out += c;
      }
    }
    return out;
  }

  testing::AddressGrammar grammar_;
  std::mt19937 random_;
  std::size_t counter_ = 0;
};

// How often a text holds a run, as written or as its strings read (a key the report lists is
// shown as read), without what the URL reader drops.
std::size_t count_read(std::string_view text, std::string_view run) {
  const TomlStringValue read(text, TomlStringKind::MultiLineBasic);
  return std::max(count_of(without_dropped(text), run),
                  count_of(without_dropped(read.value()), run));
}

// A run of the password a shown text holds more often than the file holds it outside passwords.
std::optional<std::string> shown_run(const testing::ReadPassword& password, std::string_view shown,
                                     std::string_view rest) {
  for (const std::string* form : {&password.as_read, &password.decoded}) {
    for (const std::string& run : runs_of(*form, kRun)) {
      if (count_read(shown, run) > count_read(rest, run)) return run;
    }
  }
  return std::nullopt;
}

TEST(ConfigAddressProperty, NoPasswordTheReaderReadsIsShownWhereverTheAddressStands) {
  const std::string look_alike = "max_tokens = 4096\nnote = \"mail bob@example.com\"\n";

  AddressFileMaker maker(kSeed);
  std::size_t passwords = 0;
  for (int n = 0; n < kFiles && !HasFailure(); ++n) {
    // Each file in a home of its own: what the program learned of the files before does not
    // mask this one's passwords, nor make each status learn anew all the earlier files learned.
    testing::ShownConfigFile config;
    const std::vector<Placed> placed = maker.file();
    std::string text = look_alike;
    // The file as it reads with the passwords cut out: where a run of one may also stand.
    std::string rest = look_alike;
    for (const Placed& one : placed) {
      text += one.line + "\n";
      if (const auto& password = one.address.password) {
        std::string cut = one.address.text;
        cut.replace(password->begin, password->end - password->begin, "\x1e");
        rest += one.line.substr(0, one.line.find(' ')) + " # see [servers] " + cut + "\n";
      } else {
        rest += one.line + "\n";
      }
    }
    config.put(text);
    const std::string shown = config.status();
    const std::string report = config.report();
    ASSERT_TRUE(shown.starts_with(look_alike)) << shown;
    for (const Placed& one : placed) {
      if (!one.address.password) continue;
      ++passwords;
      for (const auto& [what, masked] :
           {std::pair{"the status", &shown}, {"the report", &report}}) {
        const std::optional<std::string> run = shown_run(*one.address.password, *masked, rest);
        EXPECT_FALSE(run) << what << " shows \"" << run.value_or("") << "\" of the password \""
                          << one.address.password->as_read << "\" read in \"" << one.address.text
                          << "\"\nline:  " << one.line << "\nfile " << n << ":\n"
                          << text << "\nshown:\n"
                          << *masked;
      }
    }
  }
  // The grammar reaches what the test is about.
  EXPECT_GT(passwords, std::size_t{kFiles / 2});
}

}  // namespace
}  // namespace qo
