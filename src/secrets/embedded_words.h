#pragma once

#include <string_view>

namespace qo {

// The words of ordinary English compiled into the program (cmake/gen_words.cmake): lower-case,
// without repeats, sorted as bytes compare, each ended by a line break.
std::string_view embedded_words();

}  // namespace qo
