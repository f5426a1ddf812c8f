/*
 * Loads a language's index as parsed sections and finds a section in that tree by its id.
 * load_index settles the language and path, fetches the text and parses it with the context's
 * secrets. A parse failure ends the request without trying another source.
 */
#include "docs/index_loading.h"

#include "core/logging.h"
#include "core/text.h"
#include "docs/doc_paths.h"

namespace qo::docs {
namespace {

constexpr std::string_view kDefaultIndexPath = "index.json";

// The configured index path without blanks around it and without leading slashes; the default
// when what is left is not a safe path.
std::string index_path(std::string_view configured) {
  // is_safe_doc_path refuses a leading slash, so it goes first: "/help/index.json" is used as
  // "help/index.json".
  std::string_view path = text::trim(configured);
  while (path.starts_with('/')) path.remove_prefix(1);
  if (is_safe_doc_path(path)) return std::string(path);
  log::get(log::kDocs)
      ->warn("docs: invalid docs.indexPath in config, using `{}`", kDefaultIndexPath);
  return std::string(kDefaultIndexPath);
}

}  // namespace

Task<Result<LoadedIndex>> load_index(const DocsContext& context, std::string lang) {
  const std::string normalized = normalize_doc_lang(lang);
  auto fetched = co_await fetch_doc_text(context, normalized, index_path(context.config.indexPath),
                                         DocKind::Index);
  if (!fetched.ok()) co_return std::move(fetched).error();
  auto index = parse_index(fetched->text, context.secrets);
  if (!index.ok()) co_return std::move(index).error();
  co_return LoadedIndex{std::move(index->sections), format_fetched_at(fetched->fetchedAt),
                        fetched->source};
}

const DocSection* find_section(const std::vector<DocSection>& sections, std::string_view id) {
  for (const auto& section : sections) {
    // The pointer refers to the caller's vector and is valid only while that vector is alive and
    // unchanged.
    if (section.id == id) return &section;
    if (const auto* found = find_section(section.children, id)) return found;
  }
  return nullptr;
}

}  // namespace qo::docs
