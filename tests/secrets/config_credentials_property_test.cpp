// The config.toml scanner against the TOML reader, over generated files: wherever the reader reads
// a credential's value, a bearer token or the password of an address's login, no run of six of its
// characters is left in what the status or the report shows. Files that do not parse are read a
// line at a time, each line by itself. Every secret holds a marker ("Q", "J" or "Z") at every
// fifth character, and nothing else the files hold does, so a run of six holding a marker can only
// have come from a secret; the look-alike lines, which hold no secret, are kept byte for byte.
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/ascii.h"
#include "core/toml_document.h"
#include "core/toml_string.h"
#include "secrets/config_credentials.h"
#include "secrets/credential_name.h"
#include "secrets/shown_config_file.h"
#include "secrets/url_password.h"

namespace qo {
namespace {

constexpr std::string_view kMarkers = "QJZ";

// ----- what the reader reads -------------------------------------------------------------------

bool begins_with_bearer(std::string_view value) {
  return value.size() > 6 && iequals_ascii(value.substr(0, 6), "bearer") &&
         (value[6] == ' ' || value[6] == '\t');
}

void add_passwords(std::string_view text, std::set<std::string>& secrets) {
  for (const UrlLogin& login : find_url_logins(text)) {
    if (login.has_password()) {
      secrets.emplace(text.substr(*login.password, login.end - *login.password));
    }
  }
}

// The secrets of a node the reader read: a credential's strings (by the key's own name, or of an
// array or inline table under one, or after a flag that names one in an array; under a plural
// "tokens" what is no count), bearer values, and the passwords of the logins in every string and
// every key. Under a name that holds variables' names (a key's, a table's) nothing is a credential.
void read_secrets(const toml::node& node, NameHolds holds, std::set<std::string>& secrets) {
  if (const auto* string = node.as_string()) {
    const std::string& value = string->get();
    if (holds == NameHolds::Credential || begins_with_bearer(value) ||
        (holds == NameHolds::CountOrCredential && !is_count_text(value))) {
      secrets.insert(value);
    }
    add_passwords(value, secrets);
  } else if (const auto* array = node.as_array()) {
    NameHolds flag = NameHolds::Other;
    for (const toml::node& element : *array) {
      const NameHolds asked = std::exchange(flag, NameHolds::Other);
      read_secrets(element, holds == NameHolds::NameOf ? holds : std::max(holds, asked), secrets);
      if (const auto* item = element.as_string(); item && is_credential_flag(item->get())) {
        flag = what_name_holds(read_flag(item->get())->name);
      }
    }
  } else if (const auto* table = node.as_table()) {
    for (const auto& [key, value] : *table) {
      add_passwords(key.str(), secrets);
      const NameHolds own = what_name_holds(key.str());
      const NameHolds under = holds == NameHolds::NameOf ? holds
                              : table->is_inline()       ? std::max(holds, own)
                                                         : own;
      read_secrets(value, under, secrets);
    }
  }
}

// A line's (or a file's) own reading: the reader's, when it parses; the scanner's on it alone when
// it does not.
void line_secrets(std::string_view text, std::set<std::string>& secrets) {
  if (const ParsedToml parsed = parse_toml(text); parsed.table) {
    read_secrets(*parsed.table, NameHolds::Other, secrets);
  } else {
    for (const std::string& value : config_credential_values(text)) secrets.insert(value);
  }
}

// ----- generated files -------------------------------------------------------------------------

// One line (or a few) of a generated file.
struct Unit {
  std::string text;
  bool comment = false;     // its reading is its text after the "#"
  bool look_alike = false;  // holds no secret: kept byte for byte
  // The secrets the maker placed where only a name the reader does not read says so: a query
  // parameter's value in an address.
  std::vector<std::string> placed = {};
  std::string commented_out;  // read too: what the comments within it comment out
};

class FileMaker {
 public:
  explicit FileMaker(uint32_t seed) : random_(seed) {}

  // A file of units and whether it was meant to parse.
  std::vector<Unit> file() {
    std::vector<Unit> units;
    known_.clear();
    const bool broken = chance(3);
    const std::size_t count = 4 + below(12);
    for (std::size_t i = 0; i < count; ++i) units.push_back(unit());
    if (broken)
      units.insert(units.begin() + static_cast<long>(below(units.size() + 1)), broken_unit());
    return units;
  }

 private:
  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  bool chance(std::size_t one_in) { return below(one_in) == 0; }
  template <typename T>
  const T& pick(const std::vector<T>& from) {
    return from[below(from.size())];
  }
  std::string prefix() { return "p" + std::to_string(++counter_); }

  // ----- values ----------------------------------------------------------------------------

  // A secret's value: characters of every class, a marker at every fifth.
  std::string secret(bool line_breaks) {
    static const std::vector<std::string> classes = {"a",
                                                     "k",
                                                     "7",
                                                     "0",
                                                     "x",
                                                     "B",
                                                     " ",
                                                     "\t",
                                                     "\"",
                                                     "'",
                                                     "\\",
                                                     "#",
                                                     "=",
                                                     "[",
                                                     "]",
                                                     "{",
                                                     "}",
                                                     ",",
                                                     ".",
                                                     ":",
                                                     "/",
                                                     "@",
                                                     "?",
                                                     "&",
                                                     "%",
                                                     "+",
                                                     "-",
                                                     "_",
                                                     "\xC3\xA9",
                                                     "\xE4\xB8\xAD",
                                                     "\xF0\x9F\x98\x80",
                                                     "\x01",
                                                     "'''",
                                                     "\"\"\"",
                                                     "https://",
                                                     "\\n"};
    std::string value;
    const std::size_t length = 6 + below(24);
    for (std::size_t i = 0; i < length; ++i) {
      if (i % 5 == 0) {
        value += kMarkers[below(kMarkers.size())];
      } else if (line_breaks && chance(12)) {
        value += '\n';
      } else {
        value += pick(classes);
      }
    }
    return value;
  }

  // A login's password: as a secret, without line breaks, and so the finder ends it at the "@"
  // before the host it is written with.
  std::string password() {
    static const std::vector<std::string> classes = {
        "a", "7", "x", " ", "\t", "\"", "'", "%41", "&", "+", "-", "\xC3\xA9", ":", "=", "!"};
    std::string value;
    const std::size_t length = 6 + below(16);
    for (std::size_t i = 0; i < length; ++i) {
      value += i % 5 == 0 ? std::string(1, kMarkers[below(kMarkers.size())]) : pick(classes);
    }
    return value;
  }

  std::string address() {
    static const std::vector<std::string> schemes = {
        "https://", "HTTP://", "https:", "https:///", "https:\\\\", "socks5://", "wss://"};
    return pick(schemes) + pick(std::vector<std::string>{"user", "corp.user", "u"}) + ":" +
           password() + "@gateway.example" + pick(std::vector<std::string>{"", "/v1", ":8443/x"});
  }

  // ----- strings ---------------------------------------------------------------------------

  // The value written as a string of a kind that can hold it, escapes and joined lines chosen at
  // random where the kind has them.
  std::string string_of(std::string_view value, bool one_line = false) {
    enum Kind { kBasic, kLiteral, kMultiLineBasic, kMultiLineLiteral };
    std::vector<Kind> kinds = {kBasic};
    const bool plain =
        value.find('\n') == std::string_view::npos && value.find('\x01') == std::string_view::npos;
    if (plain && value.find('\'') == std::string_view::npos) kinds.push_back(kLiteral);
    if (!one_line) {
      kinds.push_back(kMultiLineBasic);
      if (value.find('\x01') == std::string_view::npos &&
          value.find("\'\'\'") == std::string_view::npos && !value.ends_with('\'')) {
        kinds.push_back(kMultiLineLiteral);
      }
    }
    switch (pick(kinds)) {
      case kLiteral: return "'" + std::string(value) + "'";
      case kMultiLineBasic: return "\"\"\"\n" + basic_body(value, true) + "\"\"\"";
      case kMultiLineLiteral: return "\'\'\'\n" + std::string(value) + "\'\'\'";
      default: return "\"" + basic_body(value, false) + "\"";
    }
  }

  // A basic string's body: what must be escaped is, some other characters are too, and in a
  // multi-line one a line may end in a backslash before a character that is no blank.
  std::string basic_body(std::string_view value, bool multi_line) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      const char c = value[i];
      // A backslash that ends a line drops the blanks after it: it goes only before a character
      // that is none, never inside one.
      const bool blank = c == ' ' || c == '\t' || c == '\n';
      const bool inside_character = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
      if (multi_line && i > 0 && !blank && !inside_character && chance(8)) {
        out += "\\\n" + std::string(below(4), ' ');
      }
      if (c == '"') {
        // Three in a row would close a multi-line string; an escaped one never does.
        out += multi_line && !chance(2) && !(i + 1 < value.size() && value[i + 1] == '"') &&
                       !out.ends_with('"')
                   ? "\""
                   : "\\\"";
      } else if (c == '\\') {
        out += "\\\\";
      } else if (c == '\n') {
        out += multi_line && chance(2) ? "\n" : "\\n";
      } else if (c == '\t') {
        out += chance(2) ? "\t" : "\\t";
      } else if (c == '\x01') {
        out += "\\u0001";
      } else if (is_ascii_letter(c) && chance(6)) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += "\\u00";
        out += kHex[(c >> 4) & 0xF];
        out += kHex[c & 0xF];
      } else {
        out += c;
      }
    }
    // A quote right before the closing delimiter is escaped, so it cannot close it early.
    if (multi_line && out.ends_with('"') && !out.ends_with("\\\"")) {
      out.pop_back();
      out += "\\\"";
    }
    return out;
  }

  // ----- units -----------------------------------------------------------------------------

  std::string credential_key() {
    const std::string p = prefix();
    static const std::vector<std::string> names = {
        "_api_key", "_token", "_password", "_client_secret", "AccessToken", "_OPENAI_API_KEY",
        "_experimental_bearer_token", "_apikeys", "_db_passwd", "_GEMINI_KEY", "-Auth-Key",
        "_passphrase", "_db_pass", "_pwd", "_signing_key", "_cookie", "_SECRET_KEY_BASE",
        // As people write them: words glued, acronyms, short words, more words.
        "_dbpassword", "_mySQLPassword", "GHToken", "_OPENAIKEY", "_session_id", "_pass_phrase",
        "_API_CREDS", "_jwt", "_pin", "_passwort"};
    const std::string name = p + pick(names);
    switch (below(4)) {
      case 0: return "\"" + name + "\"";
      case 1: return p + "_db." + "password";
      default: return name;
    }
  }

  std::string remembered(std::string value) {
    known_.push_back(value);
    return value;
  }

  Unit unit() {
    switch (below(17)) {
      case 0:
      case 1: return {credential_key() + " = " + string_of(remembered(secret(true)))};
      case 2:
        return {credential_key() + " = [" + string_of(remembered(secret(true))) + ", " +
                string_of(remembered(secret(false)), true) + "]"};
      case 3:
        return {prefix() + "_token = { value = " + string_of(remembered(secret(false)), true) +
                ", uses = 5 }"};
      case 4: {
        const std::string token = remembered(secret(false));
        const std::string written =
            pick(std::vector<std::string>{"Bearer ", "bearer\\t", "Bearer\\u0020", "BEARER  "});
        return {prefix() + "_header = \"" + written + basic_body(token, false) + "\""};
      }
      case 5: return {prefix() + "_url = " + string_of(address())};
      case 6: return repeat_unit();
      case 7:
        return {"# " + credential_key() + " = " + string_of(remembered(secret(false)), true), true};
      case 8: return {"# see " + address() + " for the gateway", true};
      case 9: return {"\"" + escaped_key(address()) + "\" = 1"};
      case 10: return {"[" + prefix() + "_servers.\"" + escaped_key(address()) + "\"]"};
      case 11: return provider_unit();
      case 12: return commented_item_unit();
      case 13: return commented_key_line_unit();
      case 14: return flag_unit();
      case 15: return query_unit();
      default: return look_alike_unit();
    }
  }

  // A credential's array with a value commented out between its items: read as the array with
  // the "#" taken out.
  Unit commented_item_unit() {
    const std::string key = credential_key();
    const std::string first = string_of(remembered(secret(true)));
    const std::string old = string_of(remembered(secret(false)), true);
    const std::string tail =
        chance(2) ? "\n]" : "\n  " + string_of(remembered(secret(false))) + "\n]";
    return {.text = key + " = [\n  " + first + ",\n  # " + old + "," + tail,
            .commented_out = key + " = [\n  " + first + ",\n  " + old + "," + tail};
  }

  // A credential's line commented out in an array of other values: read as that line.
  Unit commented_key_line_unit() {
    const std::string line = credential_key() + " = " + string_of(remembered(secret(false)), true);
    const std::string before = chance(2) ? " 1," : "\n  1,\n ";
    return {.text = prefix() + "_list = [" + before + " # " + line + "\n  2\n]",
            .commented_out = line};
  }

  // A credential as a program's argument: after a flag that names it, or in the flag's own item.
  Unit flag_unit() {
    const std::string p = prefix();
    const std::string flag = pick(std::vector<std::string>{"--api-key", "--token", "-pwd"});
    if (chance(2)) {
      return {p + "_args = [\"serve\", \"" + flag + "\", " + string_of(remembered(secret(true))) +
              ", \"--verbose\"]"};
    }
    // In one item the value runs to the item's end: no quote, blank or line end inside.
    std::string value = query_secret();
    return {.text = p + "_args = [\"" + flag + "=" + remembered(value) + "\"]", .placed = {value}};
  }

  // A credential as an address's query parameter.
  Unit query_unit() {
    const std::string value = query_secret();
    const std::string name =
        pick(std::vector<std::string>{"key", "sig", "access_token", "code_pat"});
    return {.text = prefix() + "_url = \"https://gateway.example/v1?page=2&" + name + "=" +
                    remembered(value) + "&x=1\"",
            .placed = {value}};
  }

  // A secret a query parameter or a flag's item holds as it is: none of what ends such a value.
  std::string query_secret() {
    static const std::vector<std::string> classes = {"a", "7", "x", "-", ".", "_", "~", "%41",
                                                     "+", ":", "/", "=", "!", "$", "(", ","};
    std::string value;
    const std::size_t length = 6 + below(16);
    for (std::size_t i = 0; i < length; ++i) {
      value += i % 5 == 0 ? std::string(1, kMarkers[below(kMarkers.size())]) : pick(classes);
    }
    return value;
  }

  // An address in a basic quoted key: its quotes and backslashes escaped.
  static std::string escaped_key(std::string_view value) {
    std::string out;
    for (const char c : value) {
      if (c == '"' || c == '\\') out += '\\';
      if (c == '\t') {
        out += "\\t";
      } else if (c == '\x01') {
        out += "\\u0001";
      } else {
        out += c;
      }
    }
    return out;
  }

  // A secret already in the file, again where no key names it a credential.
  Unit repeat_unit() {
    if (known_.empty()) return look_alike_unit();
    const std::string& value = pick(known_);
    const bool one_line =
        value.find('\n') == std::string::npos && value.find('\x01') == std::string::npos;
    switch (below(3)) {
      case 0:
        if (one_line) return {"# previous password: " + value, true};
        [[fallthrough]];
      case 1: return {prefix() + "_note = " + string_of(value)};
      default: return {prefix() + "_other_name = " + string_of(value)};
    }
  }

  Unit provider_unit() {
    const bool named_by_secret = !known_.empty() && chance(2);
    std::string name = prefix() + "_gw";
    if (named_by_secret) {
      const std::string& value = pick(known_);
      if (value.find('\n') == std::string::npos) name = "\"" + escaped_key(value) + "\"";
    }
    return {"[model_providers." + name + "]\nbase_url = \"https://gateway.example/v1\""};
  }

  Unit look_alike_unit() {
    const std::string p = prefix();
    static const std::vector<std::string> lines = {
        "_max_tokens = 4096",
        "_max_output_tokens = \"unlimited\"",
        "_input_tokens = \"32k\"",
        ".env_http_headers = { \"X-Api-Key\" = \"GW_KEY\" }",
        "_monkey = \"banana bread\"",
        "_tokenizer = 'cl100k base'",
        "_sort_key = \"name\"",
        "_env_key = \"GW_KEY\"",
        "_bearer_token_env_var = \"GW_TOKEN\"",
        "_keyboard = \"dvorak layout\"",
        "_passthrough = \"enabled always\"",
        "_password_min_length = 12",
        "_token_limit = 128000",
        "_secretary = \"Ada Lovelace\"",
        "_note = \"mail bob@example.com\"",
        "_repo = \"https://git@example.com/x\""};
    return {p + pick(lines), false, true};
  }

  // A line no reader reads, holding secrets all the same.
  Unit broken_unit() {
    switch (below(5)) {
      case 0: return {prefix() + "_password = hunter " + remembered(bare_secret()) + " two"};
      case 1: return {prefix() + "_url = " + address() + " and more"};
      case 2: return {"= \"x\" " + address()};
      case 3: return {"what is this " + address()};
      default: return {prefix() + "_token = \"" + remembered(bare_secret())};
    }
  }

  // A secret that can stand without quotes on a line: no line end, no "#" after a blank.
  std::string bare_secret() {
    std::string value;
    const std::size_t length = 6 + below(12);
    static const std::vector<std::string> classes = {"a", "7", "x", "-", ".", "&", ":", "/"};
    for (std::size_t i = 0; i < length; ++i) {
      value += i % 5 == 0 ? std::string(1, kMarkers[below(kMarkers.size())]) : pick(classes);
    }
    return value;
  }

  std::mt19937 random_;
  std::size_t counter_ = 0;
  std::vector<std::string> known_;
};

std::string joined(const std::vector<Unit>& units) {
  std::string text;
  for (const Unit& unit : units) text += unit.text + "\n";
  return text;
}

// ----- the property -----------------------------------------------------------------------------

// The runs of six characters of a secret that hold a marker.
std::vector<std::string> marked_runs(std::string_view secret) {
  std::vector<std::size_t> starts;  // of each character
  for (std::size_t i = 0; i < secret.size(); ++i) {
    if ((static_cast<unsigned char>(secret[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(secret.size());
  std::vector<std::string> runs;
  for (std::size_t c = 0; c + 6 < starts.size(); ++c) {
    const std::string_view run = secret.substr(starts[c], starts[c + 6] - starts[c]);
    if (run.find_first_of(kMarkers) != std::string_view::npos) runs.emplace_back(run);
  }
  return runs;
}

// The first run of a secret a shown text holds, as it stands or as its strings read.
std::optional<std::string> shown_run(const std::set<std::string>& secrets, std::string_view shown) {
  const TomlStringValue read(shown, TomlStringKind::MultiLineBasic);
  for (const std::string& secret : secrets) {
    for (const std::string& run : marked_runs(secret)) {
      if (shown.find(run) != std::string_view::npos ||
          read.value().find(run) != std::string_view::npos) {
        return "'" + run + "' of '" + secret + "'";
      }
    }
  }
  return std::nullopt;
}

TEST(ConfigCredentialsProperty, NoRunOfASecretTheReaderReadsIsShown) {
  FileMaker maker(71);
  std::size_t parsed = 0, checked_secrets = 0;
  constexpr int kFiles = 3000;
  for (int n = 0; n < kFiles; ++n) {
    // Each file in a home of its own: what the program learned of the files before does not
    // mask this one's secrets, nor make each status learn anew all the earlier files learned.
    testing::ShownConfigFile config;
    const std::vector<Unit> units = maker.file();
    const std::string text = joined(units);
    std::set<std::string> secrets;
    const bool parses = parse_toml(text).table.has_value();
    if (parses) {
      ++parsed;
      line_secrets(text, secrets);
    }
    for (const Unit& unit : units) {
      if (unit.comment) {
        const std::string_view said = std::string_view(unit.text).substr(1);
        line_secrets(said, secrets);
        add_passwords(said, secrets);
      } else if (!parses) {
        line_secrets(unit.text, secrets);
      }
      if (!unit.commented_out.empty()) line_secrets(unit.commented_out, secrets);
      secrets.insert(unit.placed.begin(), unit.placed.end());
    }
    checked_secrets += secrets.size();

    config.put(text);
    const std::string shown = config.status();
    if (const auto run = shown_run(secrets, shown)) {
      FAIL() << "the status shows " << *run << " of file " << n << ":\n"
             << text << "\nas:\n"
             << shown;
    }
    const std::string report = config.report();
    if (const auto run = shown_run(secrets, report)) {
      FAIL() << "the report shows " << *run << " of file " << n << ":\n"
             << text << "\nas:\n"
             << report;
    }
    for (const Unit& unit : units) {
      if (unit.look_alike) {
        ASSERT_NE(shown.find(unit.text + "\n"), std::string::npos)
            << "'" << unit.text << "' is not kept in file " << n << ":\n"
            << shown;
      }
    }
  }
  // The files reach both readings, and hold secrets to check.
  EXPECT_GT(parsed, kFiles / 2);
  EXPECT_LT(parsed, kFiles);
  EXPECT_GT(checked_secrets, 5u * kFiles);
}

}  // namespace
}  // namespace qo
