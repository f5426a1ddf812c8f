#pragma once

// The host processing of the URL standard for a domain outside ASCII: the UTS #46 mapping
// (full-width letters and dots, ideographic full stops, letter case, ignored characters), then
// Punycode for every label outside ASCII, e.g. "ｇａｔｅｗａｙ。example。com" to
// "gateway.example.com" and "例子.测试" to "xn--fsqu00a.xn--0zwm56d".

#include <string>
#include <string_view>

#include "core/result.h"

namespace qo::net {

// `domain` is UTF-8 text. Fails with `AppError::Other` "invalid international domain name: " and
// the library's reason (a disallowed character, a bad label).
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace qo::net
