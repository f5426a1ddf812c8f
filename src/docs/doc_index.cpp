#include "docs/doc_index.h"

#include "core/logging.h"
#include "docs/doc_paths.h"

namespace qo::docs {
namespace {

bool section_is_safe(const DocSection& section) {
  return section.id.size() <= kMaxDocIdBytes && is_safe_segment(section.id) &&
         is_safe_doc_path(section.path);
}

}  // namespace

Result<IndexFile> parse_index(std::string_view text, const SecretMask& shown) {
  auto value = json::parse(text);
  if (!value.ok()) return value.error();
  auto index = json::read_document<IndexFile>(*value);
  if (!index.ok()) return index.error();
  index->sections = sanitize_sections(std::move(index->sections), shown);
  return index;
}

Result<IndexFile> parse_index(std::string_view text) {
  return parse_index(text, SecretMask());
}

std::vector<DocSection> sanitize_sections(std::vector<DocSection> sections,
                                          const SecretMask& shown) {
  std::vector<DocSection> kept;
  kept.reserve(sections.size());
  for (auto& section : sections) {
    if (!section_is_safe(section)) {
      const auto logger = log::get(log::kDocs);
      if (logger->should_log(spdlog::level::warn)) {
        logger->warn("docs: dropping section with unsafe id/path: {}", section.id);
      }
      continue;
    }
    section.title = shown.mask(section.title);
    section.children = sanitize_sections(std::move(section.children), shown);
    kept.push_back(std::move(section));
  }
  return kept;
}

json::Value write_doc_sections(const std::vector<DocSection>& sections) {
  return json::write(sections);
}

}  // namespace qo::docs
