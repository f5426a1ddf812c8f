#pragma once

// The help index: per language a tree of help sections, each naming one Markdown document, and
// the marker of where a help text came from.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.h"
#include "core/result.h"
#include "core/wizard_step.h"
#include "secrets/mask.h"

namespace qo::docs {

// One node of the help tree. After `sanitize_sections` its id is a safe segment of at most 64
// bytes, its path a safe relative path and its title free of secrets. `lang` is what the index
// author wrote; nothing here looks at it.
struct DocSection {
  std::string id;
  std::string title;
  std::string path;
  std::string lang;
  std::optional<WizardStep> wizardStep;
  std::vector<DocSection> children;
};
QO_RECORD(DocSection, id, title, path, lang, wizardStep, children)
QO_RECORD_DEFAULTS(DocSection, children)

struct IndexFile {
  std::vector<DocSection> sections;
};
QO_RECORD(IndexFile, sections)

// Where a help text came from: the documentation site just now, the on-disk cache (fresh or
// stale), or the deploy-time folder / the copy built into the program.
enum class DocSource { Remote, Cache, Bundled };
QO_ENUM(DocSource, (Remote, "remote"), (Cache, "cache"), (Bundled, "bundled"))

// Longest id a section may have.
inline constexpr std::size_t kMaxDocIdBytes = 64;

// Reads an index file (object form {"sections": [...]} or array form [[...]]); a key named twice
// is refused. Any reader error is AppError::Serde with the reader's text; on success the
// sections are already sanitised, their titles masked by `shown` as they are read.
Result<IndexFile> parse_index(std::string_view text, const SecretMask& shown);
// The same with nothing learned (the titles masked of the patterns alone), for an index read only
// to be checked.
Result<IndexFile> parse_index(std::string_view text);

// Drops every section whose id or path is unsafe, together with its subtree (one warning each),
// and masks the titles of the rest by `shown`. Never fails.
std::vector<DocSection> sanitize_sections(std::vector<DocSection> sections,
                                          const SecretMask& shown);

// The sections as a compact JSON array, each with its six keys in field order.
json::Value write_doc_sections(const std::vector<DocSection>& sections);

}  // namespace qo::docs
