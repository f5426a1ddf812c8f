/*
 * Answers the two help requests by combining the index loader with the text fetcher. A page
 * request goes through the index first: the id is looked up there, and the path the index gives,
 * not the id, is fetched. Both take the context by value, so it lives in the coroutine's frame
 * across every await.
 */
#include "docs/help_commands.h"

#include <fmt/format.h>

#include "docs/doc_paths.h"
#include "docs/index_loading.h"

namespace qo::docs {

Task<Result<DocsIndex>> fetch_docs_index(DocsContext context, std::string lang) {
  auto index = co_await load_index(context, std::move(lang));
  if (!index.ok()) co_return std::move(index).error();
  co_return DocsIndex{std::move(index->sections), std::move(index->fetchedAt), index->source};
}

Task<Result<DocPage>> fetch_doc_page(DocsContext context, std::string id, std::string lang) {
  // Without a cache folder no help text is fetched: that answer comes before the id's check.
  if (auto root = docs_cache_root(context); !root.ok()) co_return root.error();
  if (id.size() > kMaxDocIdBytes || !is_safe_segment(id)) {
    co_return AppError::invalid_input("invalid doc id");
  }
  const std::string normalized = normalize_doc_lang(lang);
  auto index = co_await load_index(context, normalized);
  if (!index.ok()) co_return std::move(index).error();
  // Points into index->sections, so `index` must stay alive and unmoved until the DocPage below is
  // built.
  const DocSection* section = find_section(index->sections, id);
  if (section == nullptr) co_return AppError::invalid_input(fmt::format("unknown doc id `{}`", id));
  auto text = co_await fetch_doc_text(context, normalized, section->path, DocKind::Document);
  if (!text.ok()) co_return std::move(text).error();
  co_return DocPage{.id = section->id,
                    .title = section->title,
                    .lang = normalized,
                    .markdown = std::move(text->text),
                    .source = text->source,
                    .fetchedAt = format_fetched_at(text->fetchedAt)};
}

}  // namespace qo::docs
