/*
 * Finds environment variables set in a registry key or in PowerShell profile files, and turns
 * values, paths and line numbers into text for display. A profile scan reads the bytes under a
 * size limit, decodes them to UTF-8, cuts the text into lines and matches the names each line
 * assigns against a watched list. Encoding mirrors decoding, so text can go back in the form it
 * came in. No state is kept between calls: files, registry and environment arrive as parameters,
 * and read or decode failures come back as a status, an error or an empty optional.
 */
#include "checks/env_vars.h"

#include <iterator>

#include "core/text.h"
#include "core/utf8.h"
#include "platform/environment.h"

namespace qo::checks {
namespace {

namespace fs = std::filesystem;

// Plain range tests do not depend on the locale, and a byte of a multi-byte UTF-8 character is
// never taken for a letter.
bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_name_char(char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '_';
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// UTF-16 without its byte-order mark; nothing for an odd length or an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool little_endian) {
  // The even length is what lets `unit` read `bytes[i + 1]` without a bounds check of its own.
  if (bytes.size() % 2 != 0) return std::nullopt;
  auto unit = [&](size_t i) -> char16_t {
    // Widened through unsigned char, since a plain char of 0x80 or above may be negative and its
    // sign bits would spill into the other half of the unit.
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(little_endian ? (a | (b << 8)) : ((a << 8) | b));
  };
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      // A high surrogate needs two more bytes pairs' worth of room: its own unit ends at i + 1 and
      // the low one fills i + 2 and i + 3.
      if (i + 3 >= bytes.size()) return std::nullopt;
      char32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Each surrogate carries ten bits of the code point less 0x10000. For D83D DE00 that is
      // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of `i` then passes over the low
      // unit, which would otherwise be rejected as unpaired.
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    }
    append_utf8(out, u);
  }
  return out;
}

std::string utf8_to_utf16(std::string_view text, bool little_endian) {
  std::string out;
  auto put = [&](char16_t u) {
    const char lo = static_cast<char>(u & 0xFF);
    const char hi = static_cast<char>(u >> 8);
    if (little_endian) {
      out += lo;
      out += hi;
    } else {
      out += hi;
      out += lo;
    }
  };
  // The decoding below trusts the lead byte and the length of each character, so the text goes
  // through `valid_utf8` first.
  const std::string valid = text::valid_utf8(text);
  for (std::string_view c : text::chars(valid)) {
    const auto b0 = static_cast<unsigned char>(c[0]);
    // The mask strips the length bits from the lead byte, and each following byte adds six bits.
    // E2 82 AC gives 0x02, then 0x82, then 0x20AC.
    char32_t cp = c.size() == 1   ? b0
                  : c.size() == 2 ? (b0 & 0x1F)
                  : c.size() == 3 ? (b0 & 0x0F)
                                  : (b0 & 0x07);
    for (size_t k = 1; k < c.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(c[k]) & 0x3F);
    if (cp >= 0x10000) {
      // Code points above the 16-bit range become a surrogate pair, the inverse of the sum in
      // `utf16_to_utf8`: 0x1F600 leaves 0xF600, whose upper bits give D83D and lower ten bits
      // DE00.
      cp -= 0x10000;
      put(static_cast<char16_t>(0xD800 + (cp >> 10)));
      put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      put(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// The shell forms: "setenv NAME value", "set -x NAME value", "[export] A=1 B=2".
void collect_shell_form(std::string_view line, std::vector<std::string>& names) {
  const auto words = text::split_whitespace(line);
  if (words.size() >= 2 && words[0] == "setenv" && is_valid_env_var_name(words[1])) {
    names.emplace_back(words[1]);
    return;
  }
  // Any dash word holding an "x" counts, so "set -gx NAME value" is taken too. A value must follow
  // the name.
  if (words.size() >= 3 && words[0] == "set" && words[1].starts_with("-") &&
      words[1].find('x') != std::string_view::npos && is_valid_env_var_name(words[2])) {
    names.emplace_back(words[2]);
    return;
  }
  // Stops at the first word that is not NAME=..., keeping the names already found: "export A=1 B=2
  // echo C=3" gives A and B. A line starting with "$env:A=1" yields nothing here because "$env:A"
  // is no valid name; `collect_env_drive_form` picks it up.
  size_t i = (!words.empty() && words[0] == "export") ? 1 : 0;
  for (; i < words.size(); ++i) {
    const size_t eq = words[i].find('=');
    if (eq == std::string_view::npos || !is_valid_env_var_name(words[i].substr(0, eq))) return;
    names.emplace_back(words[i].substr(0, eq));
  }
}

// "$env:NAME = value" and "$env:NAME += value"; a comparison ("==") is no assignment.
void collect_env_drive_form(std::string_view line, const std::string& lowered,
                            std::vector<std::string>& names) {
  static constexpr std::string_view kMarker = "$env:";
  // The lowered copy only locates the marker, whatever its letter case. ASCII lowering keeps every
  // byte position, so the same offsets cut the name from `line` in its original spelling.
  for (size_t at = lowered.find(kMarker); at != std::string::npos;
       at = lowered.find(kMarker, at + kMarker.size())) {
    size_t pos = at + kMarker.size();
    const size_t name_start = pos;
    while (pos < line.size() && is_name_char(line[pos])) ++pos;
    std::string_view name = line.substr(name_start, pos - name_start);
    std::string_view rest = text::trim_start(line.substr(pos));
    const bool assigns =
        rest.starts_with("+=") || (rest.starts_with("=") && !rest.starts_with("=="));
    if (assigns && is_valid_env_var_name(name)) names.emplace_back(name);
  }
}

// "[Environment]::SetEnvironmentVariable('NAME', ...)" with single or double quotes.
void collect_set_call_form(std::string_view line, const std::string& lowered,
                           std::vector<std::string>& names) {
  static constexpr std::string_view kMarker = "setenvironmentvariable(";
  for (size_t at = lowered.find(kMarker); at != std::string::npos;
       at = lowered.find(kMarker, at + kMarker.size())) {
    std::string_view rest = text::trim_start(line.substr(at + kMarker.size()));
    // A name given as a variable or expression has no opening quote and cannot be known from the
    // text, so the search moves on to the next call in the line.
    if (rest.empty() || (rest[0] != '\'' && rest[0] != '"')) continue;
    const size_t close = rest.find(rest[0], 1);
    if (close == std::string_view::npos) continue;
    std::string_view name = rest.substr(1, close - 1);
    if (is_valid_env_var_name(name)) names.emplace_back(name);
  }
}

}  // namespace

std::string mask_value(std::string_view value) {
  // Counts characters rather than bytes, so a multi-byte character is neither split nor counted
  // more than once.
  const auto chars = text::chars(text::trim(value));
  if (chars.empty()) return {};
  if (chars.size() <= 8) return std::string(chars.size(), '*');
  std::string out;
  for (size_t i = 0; i < 3; ++i) out += chars[i];
  // The run of stars has a fixed length and so does not tell how long the value is: "abcdefghijkl"
  // becomes "abc****ijkl". At nine characters or more, the first 3 and last 4 cannot overlap.
  out += "****";
  for (size_t i = chars.size() - 4; i < chars.size(); ++i) out += chars[i];
  return out;
}

bool is_valid_env_var_name(std::string_view name) {
  if (name.empty() || !(is_ascii_alpha(name[0]) || name[0] == '_')) return false;
  for (char c : name)
    if (!is_name_char(c)) return false;
  return true;
}

bool is_conflicting_env_var_name(std::string_view name) {
  const std::string upper = text::to_upper_ascii(text::trim(name));
  // Each suffix starts with an underscore, so "my_api_key" matches but a bare "API_KEY" does not.
  for (std::string_view suffix : {"_API_KEY", "_BASE_URL", "_AUTH_TOKEN", "_API_BASE"})
    if (ends_with(upper, suffix)) return true;
  return false;
}

Result<std::map<std::string, std::string>> read_environment_values(
    const platform::RegistryStore& registry, platform::RegistryRoot root, std::string_view key) {
  std::map<std::string, std::string> values;
  auto listed = registry.list_values(root, key);
  if (!listed.ok()) {
    // Only a missing key counts as empty. Other errors are passed on, so a caller can tell
    // "nothing set" from "could not look".
    if (listed.error().io_code() == std::errc::no_such_file_or_directory) return values;
    return listed.error();
  }
  for (const auto& entry : *listed) {
    if (auto text = entry.value.as_text()) values.emplace(entry.name, std::move(*text));
  }
  return values;
}

std::optional<std::string> lookup_env_value(const std::map<std::string, std::string>& values,
                                            std::string_view name) {
  if (auto it = values.find(std::string(name)); it != values.end()) return it->second;
  // The map is ordered by exact spelling, so a match that ignores case cannot use `find` and has
  // to walk the entries.
  for (const auto& [key, value] : values)
    if (text::iequals_ascii(key, name)) return value;
  return std::nullopt;
}

std::vector<fs::path> powershell_profile_candidates(const std::optional<fs::path>& home,
                                                    const platform::Environment& env) {
  std::vector<fs::path> candidates;
  if (!home) return candidates;
  std::vector<fs::path> bases{*home};
  if (auto one_drive = env.get("OneDrive")) bases.emplace_back(*one_drive);
  // Gives four paths for the home folder alone and eight when "OneDrive" is set.
  // `powershell_profile_paths` filters this list without reordering it, so the loop nesting here
  // fixes the order of both.
  for (const auto& base : bases) {
    for (const char* folder : {"PowerShell", "WindowsPowerShell"}) {
      for (const char* file : {"profile.ps1", "Microsoft.PowerShell_profile.ps1"}) {
        candidates.push_back(base / "Documents" / folder / file);
      }
    }
  }
  return candidates;
}

std::vector<fs::path> powershell_profile_paths(const platform::Files& files,
                                               const std::optional<fs::path>& home,
                                               const platform::Environment& env) {
  std::vector<fs::path> found;
  for (auto& candidate : powershell_profile_candidates(home, env)) {
    const auto info = files.stat(candidate);
    // A failed stat, a missing entry and anything that is not a regular file are all passed over
    // silently.
    if (info.ok() && *info && (*info)->kind == platform::FileKind::File) {
      found.push_back(std::move(candidate));
    }
  }
  return found;
}

std::optional<DecodedProfile> decode_profile_text(std::string_view bytes) {
  // The three marks differ in their first byte, so the order of these tests does not matter. Bytes
  // without a mark must be valid UTF-8; an empty file therefore decodes to empty text as `Utf8`.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    std::string_view rest = bytes.substr(3);
    if (!text::is_valid_utf8(rest)) return std::nullopt;
    return DecodedProfile{std::string(rest), ProfileEncoding::Utf8Bom};
  }
  if (bytes.starts_with("\xFF\xFE")) {
    auto decoded = utf16_to_utf8(bytes.substr(2), true);
    if (!decoded) return std::nullopt;
    return DecodedProfile{std::move(*decoded), ProfileEncoding::Utf16Le};
  }
  if (bytes.starts_with("\xFE\xFF")) {
    auto decoded = utf16_to_utf8(bytes.substr(2), false);
    if (!decoded) return std::nullopt;
    return DecodedProfile{std::move(*decoded), ProfileEncoding::Utf16Be};
  }
  if (!text::is_valid_utf8(bytes)) return std::nullopt;
  return DecodedProfile{std::string(bytes), ProfileEncoding::Utf8};
}

// Expects `content` without a byte-order mark, as `decode_profile_text` returns it; a mark left in
// the text would be written twice for the encodings that add one.
std::string encode_profile_text(std::string_view content, ProfileEncoding encoding) {
  switch (encoding) {
    case ProfileEncoding::Utf8: return std::string(content);
    case ProfileEncoding::Utf8Bom: return "\xEF\xBB\xBF" + std::string(content);
    case ProfileEncoding::Utf16Le: return "\xFF\xFE" + utf8_to_utf16(content, true);
    case ProfileEncoding::Utf16Be: return "\xFE\xFF" + utf8_to_utf16(content, false);
  }
  return std::string(content);
}

std::vector<std::string> assigned_names(std::string_view line) {
  std::vector<std::string> names;
  if (text::trim_start(line).starts_with("#")) return names;
  const std::string lowered = text::to_lower_ascii(line);
  // The three forms are tried one after another, so names are grouped by form and not by position:
  // "[Environment]::SetEnvironmentVariable('B', 1); $env:A = 2" gives A, then B.
  collect_shell_form(line, names);
  collect_env_drive_form(line, lowered, names);
  collect_set_call_form(line, lowered, names);
  return names;
}

// The returned views point into `text`, which must outlive them. Joining every body and end in
// order gives back the text exactly. "a\r\nb\n" makes two lines, with no empty third one, and
// empty text makes none.
std::vector<ProfileLine> profile_lines(std::string_view text) {
  std::vector<ProfileLine> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t cut = text.find_first_of("\r\n", start);
    if (cut == std::string_view::npos) {
      lines.push_back({text.substr(start), {}});
      break;
    }
    // "\r\n" is taken as one end; counted as two, it would add an empty line and shift every later
    // line number.
    const std::size_t end_size = text.substr(cut).starts_with("\r\n") ? 2 : 1;
    lines.push_back({text.substr(start, cut - start), text.substr(cut, end_size)});
    start = cut + end_size;
  }
  return lines;
}

ProfileRead read_profile_file(const platform::Files& files, const fs::path& file) {
  ProfileRead read;
  auto too_large = [&] {
    read.status = ProfileReadStatus::TooLarge;
    return read;
  };
  auto bytes = files.read_file(file, kMaxProfileBytes);
  if (!bytes.ok()) {
    // The size limit is reported apart from other read failures, and without filling `error`, so
    // callers can tell an oversized file from an unreadable one.
    if (bytes.error().io_code() == std::errc::file_too_large) return too_large();
    read.status = ProfileReadStatus::Unreadable;
    read.error = bytes.error();
    return read;
  }
  auto decoded = decode_profile_text(*bytes);
  if (!decoded) {
    read.status = ProfileReadStatus::Undecodable;
    return read;
  }
  read.profile = std::move(*decoded);
  return read;
}

ProfileScan scan_profile_lines(const platform::Files& files, const fs::path& file,
                               const std::vector<std::string>& watched) {
  ProfileScan scan;
  ProfileRead read = read_profile_file(files, file);
  scan.status = read.status;
  if (read.status != ProfileReadStatus::Read) return scan;
  // These lines are views into `read.profile.text`, so `read` has to stay alive and unchanged
  // until the loop ends.
  const auto lines = profile_lines(read.profile.text);
  for (size_t i = 0; i < lines.size(); ++i) {
    for (const std::string& name : assigned_names(lines[i].body)) {
      for (const std::string& w : watched) {
        if (text::iequals_ascii(w, name)) {
          // Records the watched spelling, not the one in the file, so callers can compare hits
          // with their list exactly. The break limits each assigned name to one hit even if the
          // list holds it in two letter cases; a line assigning two watched names still gives two
          // hits.
          scan.hits.push_back({w, i + 1});
          break;
        }
      }
    }
  }
  return scan;
}

std::string display_path(const fs::path& file, const std::optional<fs::path>& home) {
  if (home) {
    auto f = file.begin();
    auto h = home->begin();
    // Compares whole path components, so a home of "/home/al" does not claim "/home/alice/x". The
    // file lies under home only if this loop uses up every home component.
    for (; h != home->end(); ++h) {
      if (h->empty()) continue;  // a trailing separator on the home folder
      if (f == file.end() || *f != *h) break;
      ++f;
    }
    if (h == home->end()) {
      fs::path rest;
      for (; f != file.end(); ++f) rest /= *f;
      std::string shown = "~/" + text::valid_utf8(rest.generic_string());
      // `generic_string` leaves a backslash alone on platforms where it is not a separator, so any
      // that remain are replaced here.
      for (char& c : shown)
        if (c == '\\') c = '/';
      return shown;
    }
  }
  return text::valid_utf8(file.string());
}

std::string display_location(const fs::path& file, const std::optional<fs::path>& home,
                             size_t line) {
  // The number is printed as given, so callers pass it counted from 1, as `ProfileHit::line` holds
  // it: "~/Documents/PowerShell/profile.ps1:12".
  return display_path(file, home) + ":" + std::to_string(line);
}

}  // namespace qo::checks
