/*
 * Masks credentials in config text for display. The text is cut at the names found, the stretches
 * between are masked with their spans, and the pieces are joined in order. One overload first
 * gathers the credentials from the text itself; a lone part is only searched for URL logins.
 */
#include <algorithm>

#include "secrets/config_credentials.h"
#include "secrets/known_secrets.h"
#include "secrets/url_login.h"

namespace qo {

std::string shown_config_text(std::string_view toml_text, const ConfigCredentials& found,
                              const SecretMask& door) {
  if (found.names.empty()) return door.mask(toml_text, found.spans);
  // The parts between the names are masked each by itself, whole; a name only of what is known.
  std::vector<TextSpan> spans = found.spans;
  // `part_to` passes over the spans once, so they must stand in order of `begin`.
  std::ranges::sort(spans, {}, &TextSpan::begin);
  std::string shown;
  std::size_t from = 0;
  auto span = spans.begin();
  const auto part_to = [&](std::size_t end) {
    std::vector<TextSpan> within;
    for (; span != spans.end() && span->begin < end; ++span) {
      if (span->end > from) {
        // Offsets become relative to the part: with `from` 10 and `end` 30, a span 5 to 14 becomes
        // 0 to 4.
        within.push_back({std::max(span->begin, from) - from, std::min(span->end, end) - from});
      }
    }
    shown += door.mask(toml_text.substr(from, end - from), within);
  };
  for (const TextSpan& name : found.names) {
    // A name that begins before `from` would make `end - from` wrap around.
    if (name.begin < from) continue;
    part_to(name.begin);
    shown += door.mask_values(toml_text.substr(name.begin, name.end - name.begin));
    from = name.end;
  }
  part_to(toml_text.size());
  return shown;
}

std::string shown_config_text(std::string_view toml_text) {
  const ConfigCredentials found = read_config_credentials(toml_text);
  KnownSecrets values;
  for (const std::string& value : found.values) values.add_credential(value);
  return shown_config_text(toml_text, found, SecretMask(std::move(values)));
}

std::string shown_config_part(std::string_view part, const SecretMask& door) {
  std::vector<TextSpan> logins;
  for (const UrlLogin& login : find_url_logins(part)) {
    // A login without a password adds no span.
    if (login.has_password()) logins.push_back({login.begin, login.end});
  }
  return door.mask(part, logins);
}

}  // namespace qo
