/*
 * Maps a requested language and a relative path to file names under a root folder.
 * is_safe_doc_path does the checking and cache_file_path the joining; the joining checks nothing
 * itself, so a path must have passed the check before it is joined. Both split at "/" in the same
 * way, so the pieces that were checked are the pieces that get joined.
 */
#include "docs/doc_paths.h"

#include "core/ascii.h"
#include "core/text.h"

namespace qo::docs {
namespace {

constexpr std::string_view kStampSuffix = ".stamp";

bool names_a_stamp(std::string_view segment) {
  // Windows drops the dots that end a name, and its names differ not by letter case.
  while (segment.ends_with('.')) segment.remove_suffix(1);
  return segment.size() >= kStampSuffix.size() &&
         iequals_ascii(segment.substr(segment.size() - kStampSuffix.size()), kStampSuffix);
}

}  // namespace

std::string normalize_doc_lang(std::string_view lang) {
  const std::string lower = to_lower_ascii(text::trim(lang));
  // The third byte must be a separator: "zh_TW" gives "zh-CN", while "zhx" gives "en".
  const bool chinese = lower == "zh" || (lower.size() >= 3 && lower.starts_with("zh") &&
                                         (lower[2] == '-' || lower[2] == '_'));
  return chinese ? "zh-CN" : "en";
}

bool is_safe_segment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment.find("..") != std::string_view::npos) {
    return false;
  }
  for (const char c : segment) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

bool is_safe_doc_path(std::string_view path) {
  if (path.empty() || path.size() > 256 || path.front() == '/') return false;
  if (path.find_first_of("\\:") != std::string_view::npos) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    // At the last piece `slash` is npos, and npos - start is still large enough for substr to take
    // the rest. A doubled or trailing slash yields an empty piece, which is_safe_segment refuses.
    const std::string_view segment = path.substr(start, slash - start);
    if (!is_safe_segment(segment) || names_a_stamp(segment)) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::filesystem::path cache_file_path(const std::filesystem::path& root, std::string_view lang,
                                      std::string_view path) {
  std::filesystem::path file = root / std::string(lang);
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    file /= std::string(path.substr(start, slash - start));
    if (slash == std::string_view::npos) return file;
    start = slash + 1;
  }
}

std::filesystem::path stamp_path(const std::filesystem::path& file) {
  std::filesystem::path stamp = file;
  // += extends the file name itself, where /= would name a child: "index.json" becomes
  // "index.json.stamp".
  stamp += std::string(kStampSuffix);
  return stamp;
}

}  // namespace qo::docs
