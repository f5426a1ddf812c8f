/*
 * Decodes code page bytes to UTF-16 with an ICU converter, then writes them out as UTF-8.
 */
#include "core/code_page.h"

#include <memory>

#include <fmt/format.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

namespace qo {

std::optional<std::string> decode_code_page(std::string_view bytes, unsigned code_page) {
  UErrorCode status = U_ZERO_ERROR;
  // Code page 1252 opens "windows-1252"; the pointer closes the converter on every return path.
  const std::unique_ptr<UConverter, void (*)(UConverter*)> converter(
      ucnv_open(fmt::format("windows-{}", code_page).c_str(), &status), ucnv_close);
  if (U_FAILURE(status) || !converter) return std::nullopt;
  const icu::UnicodeString unicode(bytes.data(), static_cast<int32_t>(bytes.size()),
                                   converter.get(), status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string text;
  unicode.toUTF8String(text);
  return text;
}

}  // namespace qo
