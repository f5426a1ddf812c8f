#pragma once

// Whether a bare TOML value (one written without quotes) is a number, a boolean, a date or a time,
// answered as the TOML library answers it for the line "v = <value>", without building a document
// or raising an error: a reader that asks of every value of a file pays only for reading it.

#include <string_view>

namespace qo {

// Whether "v = " followed by `bare` is a valid TOML line whose value is an integer, a float, a
// boolean, a date, a time or a date-time, exactly as the TOML library reads that line (a comment
// may follow the value, as may blanks). `bare` holds no line end and begins with no blank.
bool is_plain_toml_scalar(std::string_view bare);

}  // namespace qo
