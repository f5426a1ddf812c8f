#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/runtime.h"
#include "docs/doc_index.h"
#include "docs/fetch.h"

namespace qo::docs {

struct LoadedIndex {
  std::vector<DocSection> sections;
  // By `format_fetched_at`.
  std::string fetchedAt;
  DocSource source = DocSource::Bundled;
};

// The index of the request's language (normalised here) through every source in turn. An index
// that does not parse fails here, whichever source gave it.
Task<Result<LoadedIndex>> load_index(const DocsContext& context, std::string lang);

// Depth-first, each section before its children and those before its next sibling; the first
// section whose id equals `id` byte for byte.
const DocSection* find_section(const std::vector<DocSection>& sections, std::string_view id);

}  // namespace qo::docs
