#pragma once

// What a value of a config.toml is by the names it stands under, as the reading of the file tells
// it (secrets/config_credentials.h).

#include <cstdint>
#include <string_view>

namespace qo::config_reading {

// Where a value stands: alone after "key =" on a line, or inside an array or an inline table.
enum class Place { Line, Nested };
// What a value is by the names it stands under (secrets/credential_name.h): no credential; the
// name of a variable, as is everything under such a name; a count or a credential, as the value
// says (under a plural "tokens"); a credential.
enum class Credential : std::uint8_t { No, NameOf, UnlessCount, Yes };

Credential credential_named(std::string_view key_name);

// What a value under `outer` (a table's, an array's or an inline table's name) whose own name
// says `own` is: under the name of a variable, every value names one; else the stronger claim, so
// a value in an array or inline table under a credential's key is one whatever its own key says.
Credential under(Credential outer, Credential own);

// A variable's name as a program reads one from its settings: a letter or "_", then letters,
// digits and "_".
bool is_variable_name(std::string_view value);

// Whether a bare value the TOML reader reads as a scalar is a boolean, a date or a time: no
// secret under any name. Any other is a number, which is a credential under a credential's name.
bool is_boolean_or_time(std::string_view scalar);

// Whether a value begins with "Bearer" and a blank, in any letter case: a credential wherever it
// stands.
bool begins_with_bearer(std::string_view value);

}  // namespace qo::config_reading
