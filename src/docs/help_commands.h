#pragma once

// The two requests of the help panel: a language's section tree and one section's text.

#include <string>
#include <vector>

#include "core/json_record.h"
#include "core/result.h"
#include "core/runtime.h"
#include "docs/doc_index.h"
#include "docs/fetch.h"

namespace qo::docs {

struct DocsIndex {
  std::vector<DocSection> sections;
  std::string fetchedAt;
  DocSource source = DocSource::Bundled;
};
QO_RECORD(DocsIndex, sections, fetchedAt, source)

struct DocPage {
  std::string id;
  std::string title;
  // The normalised request language, never the section's own.
  std::string lang;
  std::string markdown;
  // Where the document text (not the index) came from.
  DocSource source = DocSource::Bundled;
  std::string fetchedAt;
};
QO_RECORD(DocPage, id, title, lang, markdown, source, fetchedAt)

// Both fail with `Other` before anything else when the application cache folder is unknown.
Task<Result<DocsIndex>> fetch_docs_index(DocsContext context, std::string lang);

// Refuses an unsafe id before anything is fetched, then loads the index, finds the section and
// fetches its document; the two may come from different sources.
Task<Result<DocPage>> fetch_doc_page(DocsContext context, std::string id, std::string lang);

}  // namespace qo::docs
