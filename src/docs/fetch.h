#pragma once

// Fetching one help text (a language's index or a document): the fresh cache, the documentation
// site, the stale cache, the deploy-time folder, then the copy built into the program.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.h"
#include "core/result.h"
#include "core/runtime.h"
#include "core/wired.h"
#include "docs/doc_index.h"
#include "docs/fetch_time.h"
#include "docs/remote_backoff.h"
#include "net/http_client.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "secrets/mask.h"

namespace qo::docs {

// What one help command works with; built at its start, dropped at its end.
struct DocsContext {
  config::DocsConfig config;
  // The "docs" folder of the application cache folder; none when that folder is unknown, and
  // then no help text is fetched.
  std::optional<std::filesystem::path> cache_root;
  // "resources/docs" beside the executable; none when the executable's folder is unknown.
  std::optional<std::filesystem::path> deploy_dir;
  Wired<const net::HttpClient> http;
  Runtime& runtime;
  // Shared by every command of the application.
  RemoteBackoff& backoff;
  Wired<platform::Files> files;
  // Stamps the cached copies and tells their age.
  Wired<const platform::Clock> clock;
  // What the program has learned when the command started: masked in every text shown.
  SecretMask secrets;
};

// The context's cache folder; `Other` when the application cache folder is unknown.
Result<std::filesystem::path> docs_cache_root(const DocsContext& context);

// Which kind of text is fetched: it selects the Accept header, the content types taken, the size
// limit, the validation and the built-in table.
enum class DocKind { Index, Document };

struct FetchedDoc {
  // Already masked of the context's secrets and `redact`'s patterns.
  std::string text;
  FetchTime fetchedAt;
  DocSource source = DocSource::Bundled;
};

// A cached copy: the file's text and its stamp (0: missing or unusable).
struct CacheEntry {
  std::string text;
  uint64_t stamp = 0;
};

// The text at `path` below the language folder; `lang` is a normalised language. The error is
// `InvalidInput` "invalid doc path" for an unsafe path, else, when no source has the text, the
// remote attempt's own.
Task<Result<FetchedDoc>> fetch_doc_text(const DocsContext& context, std::string lang,
                                        std::string path, DocKind kind);

// A cached copy as fetched at its stamp (`now` when the stamp tells no date), its text masked of
// `secrets`.
FetchedDoc cached_doc(const CacheEntry& entry, FetchTime now, const SecretMask& secrets);

// The media type (before any ";", trimmed, ASCII letter case ignored) is text/*,
// application/octet-stream, or, for an index, application/json.
bool content_type_allowed(DocKind kind, std::string_view header_value);

// An index must parse; a document is always accepted.
Status validate_fetched_text(DocKind kind, std::string_view text);

}  // namespace qo::docs
