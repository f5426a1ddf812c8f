#pragma once

// The small rules every help text request shares: the language, which names are safe to use as
// file names, and where a text lies in the cache.

#include <filesystem>
#include <string>
#include <string_view>

namespace qo::docs {

// "zh-CN" for "zh" or "zh-…" / "zh_…" (trimmed, ASCII letter case ignored); "en" for anything else.
std::string normalize_doc_lang(std::string_view lang);

// A non-empty name of ASCII letters, digits, "-", "." and "_" that is neither "." nor holds "..".
bool is_safe_segment(std::string_view segment);

// 1 to 256 bytes of "/"-separated safe segments, with no leading "/", no "\" and no ":", none of
// them the name of a stamp (ending in ".stamp", in any letter case and before any final dot): the
// stamps lie beside the cached texts, and a text cached as one would set another text's age.
bool is_safe_doc_path(std::string_view path);

// The root, then the language, then each "/"-separated piece of the path.
std::filesystem::path cache_file_path(const std::filesystem::path& root, std::string_view lang,
                                      std::string_view path);

// The stamp beside a cached file: its name followed by ".stamp".
std::filesystem::path stamp_path(const std::filesystem::path& file);

}  // namespace qo::docs
