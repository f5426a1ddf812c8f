/*
 * Gets one help text by trying several sources in turn, and masks the context's secrets in
 * whatever it returns. fetch_doc_text reads the cache entry once, up front, and answers with it if
 * its stamp is young enough. Otherwise it asks the site, and if that fails it falls back on the
 * same entry, then the deploy folder, then the built-in tables. A text from the site is masked
 * before it is written to the cache, and its stamp is written after it. The outcome of a request
 * feeds the back-off that the commands share.
 */
#include "docs/fetch.h"

#include <utility>

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/logging.h"
#include "core/text.h"
#include "core/utf8.h"
#include "docs/builtin_docs.h"
#include "docs/doc_paths.h"
#include "net/http_error.h"

namespace qo::docs {
namespace {

using namespace std::chrono_literals;

constexpr auto kRequestTimeout = 10s;
constexpr std::size_t kIndexLimit = 1024 * 1024;
constexpr std::size_t kDocumentLimit = 2 * 1024 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The catch-all at 0.1 only invites an answer; content_type_allowed decides afterwards what is
// taken.
std::string_view accept_header(DocKind kind) {
  return kind == DocKind::Index ? "application/json, text/plain;q=0.9, */*;q=0.1"
                                : "text/markdown, text/plain;q=0.9, */*;q=0.1";
}

// One limit serves the download, the cached file and the deployed file, so lowering it also makes
// larger existing cache entries unreadable.
std::size_t size_limit(DocKind kind) {
  return kind == DocKind::Index ? kIndexLimit : kDocumentLimit;
}

// Goes through fetch_time, which clamps to 1970, so is_fresh can cast the count to unsigned.
FetchTime now(const DocsContext& context) {
  return fetch_time(context.clock->wall_now());
}

// A stamp is a number of seconds; a file past this is no stamp of ours.
constexpr std::uint64_t kStampLimit = 1024;

// The cache holds only what the site's size limit let through, so an entry past it is none of
// ours either.
std::optional<CacheEntry> read_cache_entry(const platform::Files& files,
                                           const std::filesystem::path& file, DocKind kind) {
  auto text = platform::read_utf8_file(files, file, size_limit(kind));
  if (!text) return std::nullopt;
  const auto stamp = platform::read_utf8_file(files, stamp_path(file), kStampLimit);
  // A missing stamp becomes 0, which is_fresh does not accept, but the text stays usable as the
  // stale copy when the site fails.
  return CacheEntry{std::move(*text), stamp ? parse_stamp(*stamp) : 0};
}

// A stamp ahead of the clock, as after the clock was set back, counts as age 0; the plain unsigned
// subtraction would wrap to a huge age. With a ttl of 3600, a stamp of 1000 is fresh at 4599 and
// stale at 4600. A ttl of 0 makes every entry stale.
bool is_fresh(const CacheEntry& entry, uint64_t ttl_seconds, FetchTime now) {
  const auto now_seconds = static_cast<uint64_t>(now.time_since_epoch().count());
  const uint64_t age = now_seconds >= entry.stamp ? now_seconds - entry.stamp : 0;
  return entry.stamp != 0 && age < ttl_seconds;
}

// The text first, then its stamp, each replaced as one step: a crash or a full disk leaves the
// old copy or the new one, never a cut text that a fresh stamp would then vouch for.
Status write_cache_entry(platform::Files& files, const std::filesystem::path& file,
                         std::string_view text, FetchTime now) {
  // The cache is the program's own: a link in an entry's place is replaced, never followed.
  constexpr auto kOwn = platform::LinkMode::ReplaceLink;
  // When the text cannot be written the stamp is left alone, so the old text keeps its old age. If
  // only the stamp fails, the new text carries the old stamp and is merely fetched again sooner.
  if (auto written =
          files.write_file_atomically(file, text, platform::FileMode::KeepExisting, kOwn);
      !written.ok()) {
    return written;
  }
  return files.write_file_atomically(stamp_path(file),
                                     std::to_string(now.time_since_epoch().count()),
                                     platform::FileMode::KeepExisting, kOwn);
}

bool is_visible_ascii(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

// Why the site's answer was refused while it arrived.
struct Refusal {
  std::optional<AppError> error;
  std::size_t received = 0;
  std::string body;
};

// The site's base address without blanks around it and without trailing slashes, if it is http(s).
std::optional<std::string> site_base(std::string_view base_url) {
  std::string_view base = text::trim(base_url);
  while (base.ends_with('/')) base.remove_suffix(1);
  if (!base.starts_with("https://") && !base.starts_with("http://")) return std::nullopt;
  return std::string(base);
}

// One GET of the text from the site, checked as it arrives: status, content type, size, UTF-8,
// then validation. Updates the back-off only after a request was really made.
Task<Result<std::string>> remote_attempt(const DocsContext& context, const std::string& lang,
                                         const std::string& path, DocKind kind) {
  const auto base = site_base(context.config.baseUrl);
  if (!base) co_return AppError::config("docs.baseUrl is not an http(s) URL");
  const std::string url = *base + "/" + lang + "/" + path;
  // Returning here skips the bookkeeping at the end, so a call turned away by the back-off does
  // not prolong it.
  if (context.backoff.active()) co_return AppError::network("docs_remote_backoff");

  const std::size_t limit = size_limit(kind);
  Refusal refusal;
  net::HttpRequest request = net::HttpRequest::get(url);
  request.headers.emplace_back("Accept", std::string(accept_header(kind)));
  request.timeout = kRequestTimeout;
  // An https base may not be redirected down to plain http; with an http base the request's
  // default stands.
  if (base->starts_with("https://")) request.redirect_schemes = net::Schemes::HttpsOnly;
  // The callbacks refer to locals of this coroutine, whose frame keeps them alive across the
  // co_await below. Flow::Stop carries no reason, so the reason is left in `refusal`.
  request.on_head = [&refusal, &url, &context, kind, limit](const net::HttpResponse& head) {
    if (head.status < 200 || head.status > 299) {
      refusal.error = AppError::http(head.status, context.secrets.mask_address(url));
      return net::Flow::Stop;
    }
    const auto type = head.header("Content-Type");
    // A missing type, or one with bytes outside visible ASCII, does not refuse the answer by
    // itself; the body still has to pass the size, UTF-8 and validation steps.
    if (type && is_visible_ascii(*type) && !content_type_allowed(kind, *type)) {
      refusal.error = AppError::other(
          fmt::format("docs: unexpected content-type `{}`", context.secrets.mask(*type)));
      return net::Flow::Stop;
    }
    // A declared length lets an oversized answer be refused before its body is read; the running
    // total in on_chunk covers answers that declare none.
    if (head.content_length && *head.content_length > limit) {
      refusal.error = AppError::other("docs: document exceeds size limit");
      return net::Flow::Stop;
    }
    return net::Flow::Continue;
  };
  request.on_chunk = [&refusal, limit](std::string_view chunk) {
    // Tested before the append, so the body does not grow past the limit; a body of exactly
    // `limit` bytes is accepted.
    if (refusal.body.size() + chunk.size() > limit) {
      refusal.error = AppError::other("docs: document exceeds size limit");
      return net::Flow::Stop;
    }
    refusal.body.append(chunk);
    return net::Flow::Continue;
  };
  const net::HttpResult answer = co_await context.http->send(context.runtime, std::move(request));

  Result<std::string> outcome = [&]() -> Result<std::string> {
    if (!answer.ok()) return net::network_error_from_http(answer.error());
    // A refused answer has an empty or partial body, so the refusal must be returned before the
    // text is looked at.
    if (refusal.error) return *refusal.error;
    // Checked on the whole body, since a character may be split between two chunks.
    if (!is_valid_utf8(refusal.body)) return AppError::other("docs: document is not valid UTF-8");
    std::string text = std::move(refusal.body);
    // Dropped before validation, so that the index parser, the cache and the caller all get the
    // text without the mark.
    if (text.starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
    if (auto valid = validate_fetched_text(kind, text); !valid.ok()) return valid.error();
    return text;
  }();
  if (outcome.ok()) {
    // A usable text ends the back-off. An answer refused for its content type or size neither
    // clears nor records anything.
    context.backoff.clear();
  } else if (outcome.error().kind() == AppError::Kind::Network) {
    context.backoff.record_failure();
  }
  co_return outcome;
}

// An index is found by language alone, so a configured index path plays no part here; a document
// must match both language and path.
std::optional<std::string_view> builtin_text(const std::string& lang, const std::string& path,
                                             DocKind kind) {
  if (kind == DocKind::Index) {
    for (const auto& row : BUILTIN_INDEXES) {
      if (row.lang == lang) return row.text;
    }
    return std::nullopt;
  }
  for (const auto& row : BUILTIN_DOCS) {
    if (row.lang == lang && row.path == path) return row.text;
  }
  return std::nullopt;
}

}  // namespace

Result<std::filesystem::path> docs_cache_root(const DocsContext& context) {
  if (!context.cache_root) return AppError::other("cannot determine the application cache folder");
  return *context.cache_root;
}

Task<Result<FetchedDoc>> fetch_doc_text(const DocsContext& context, std::string lang,
                                        std::string path, DocKind kind) {
  const auto cache_root = docs_cache_root(context);
  if (!cache_root.ok()) co_return cache_root.error();
  // Must come before the path is joined to the cache and deploy folders and put into the site's
  // address.
  if (!is_safe_doc_path(path)) co_return AppError::invalid_input("invalid doc path");
  const auto logger = log::get(log::kDocs);
  Runtime& runtime = context.runtime;
  const std::filesystem::path file = cache_file_path(*cache_root, lang, path);

  // Kept until the end, so the stale copy is at hand without a second read if the site fails. The
  // lambda's references stay valid because this coroutine waits for it here.
  const auto entry = co_await run_blocking(
      runtime, [&context, &file, kind] { return read_cache_entry(*context.files, file, kind); });
  if (entry && is_fresh(*entry, context.config.cacheTtlSeconds, now(context))) {
    co_return cached_doc(*entry, now(context), context.secrets);
  }

  auto remote = co_await remote_attempt(context, lang, path, kind);
  if (remote.ok()) {
    // The cache holds what the program shows: a page that quotes a secret of this machine leaves
    // it in no file either.
    std::string shown = context.secrets.mask(*remote);
    const auto written = co_await run_blocking(runtime, [&context, &file, &shown] {
      return write_cache_entry(*context.files, file, shown, now(context));
    });
    // A failed write only costs another fetch later: the text is already in hand, so the failure
    // is logged and the text returned.
    if (!written.ok() && logger->should_log(spdlog::level::debug)) {
      logger->debug("docs: cache write failed for {}/{}: {}", lang, path, written.error().text());
    }
    co_return FetchedDoc{std::move(shown), now(context), DocSource::Remote};
  }
  if (logger->should_log(spdlog::level::debug)) {
    logger->debug("docs: remote unavailable for {}/{}: {}", lang, path, remote.error().message());
  }

  // Age no longer matters here. This copy reports the time of its own stamp where that is usable,
  // while the deployed and built-in texts below report the time of this request.
  if (entry) co_return cached_doc(*entry, now(context), context.secrets);
  if (context.deploy_dir) {
    const std::filesystem::path deployed = cache_file_path(*context.deploy_dir, lang, path);
    const auto text = co_await run_blocking(runtime, [&context, &deployed, kind] {
      return platform::read_utf8_file(*context.files, deployed, size_limit(kind));
    });
    if (text) co_return FetchedDoc{context.secrets.mask(*text), now(context), DocSource::Bundled};
  }
  if (const auto builtin = builtin_text(lang, path, kind)) {
    co_return FetchedDoc{context.secrets.mask(*builtin), now(context), DocSource::Bundled};
  }
  co_return std::move(remote).error();
}

// Masked again on the way out, because the entry may have been written by a command that knew
// fewer secrets.
FetchedDoc cached_doc(const CacheEntry& entry, FetchTime now, const SecretMask& secrets) {
  return {secrets.mask(entry.text), stamp_time(entry.stamp, now), DocSource::Cache};
}

bool content_type_allowed(DocKind kind, std::string_view header_value) {
  // Without a ";" find gives npos and substr takes the whole value. "Text/HTML; charset=utf-8"
  // becomes "text/html", which is accepted.
  const std::string media =
      to_lower_ascii(text::trim(header_value.substr(0, header_value.find(';'))));
  if (media.size() < 5) return false;
  if (media.starts_with("text/") || media == "application/octet-stream") return true;
  return kind == DocKind::Index && media == "application/json";
}

// The parsed index is dropped: the call only tells whether the text parses, so an unparsable
// answer from the site is not cached. load_index parses the text again, then with the secrets.
Status validate_fetched_text(DocKind kind, std::string_view text) {
  if (kind == DocKind::Document) return {};
  auto index = parse_index(text);
  if (!index.ok()) return index.error();
  return {};
}

}  // namespace qo::docs
