/*
 * Judges one name or value at a time, without reading any file: what a key's name claims, how that
 * combines with the claim around it, and what the shape of a value tells.
 */
#include "secrets/config_claims.h"

#include <algorithm>

#include "core/ascii.h"
#include "secrets/credential_name.h"

namespace qo::config_reading {

Credential credential_named(std::string_view key_name) {
  switch (what_name_holds(key_name)) {
    case NameHolds::NameOf: return Credential::NameOf;
    case NameHolds::CountOrCredential: return Credential::UnlessCount;
    case NameHolds::Credential: return Credential::Yes;
    default: return Credential::No;
  }
}

Credential under(Credential outer, Credential own) {
  if (outer == Credential::NameOf) return outer;
  // The numeric order of the enumerators ranks the claims, so reordering them changes the result:
  // outer No with own Yes gives Yes, outer Yes with own NameOf stays Yes.
  return static_cast<std::uint8_t>(outer) >= static_cast<std::uint8_t>(own) ? outer : own;
}

bool is_variable_name(std::string_view value) {
  return !value.empty() && (is_ascii_letter(value.front()) || value.front() == '_') &&
         std::ranges::all_of(
             value, [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; });
}

bool is_boolean_or_time(std::string_view scalar) {
  if (scalar.starts_with("true") || scalar.starts_with("false")) return true;
  const auto digits = [&](std::size_t n) {
    // Asking for more than n characters keeps the later read of scalar[n] in range; "07:32:00"
    // passes as two digits and a colon.
    return scalar.size() > n && std::all_of(scalar.begin(), scalar.begin() + static_cast<long>(n),
                                            [](char c) { return is_ascii_digit(c); });
  };
  return (digits(4) && scalar[4] == '-') || (digits(2) && scalar[2] == ':');
}

bool begins_with_bearer(std::string_view value) {
  return value.size() > 6 && iequals_ascii(value.substr(0, 6), "bearer") &&
         (value[6] == ' ' || value[6] == '\t');
}

}  // namespace qo::config_reading
