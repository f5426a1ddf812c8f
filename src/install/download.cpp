#include "install/download.h"

#include <chrono>
#include <limits>
#include <system_error>

#include "core/command_args.h"
#include "core/logging.h"
#include "core/text.h"
#include "install/digesting_writer.h"
#include "install/download_ledger.h"
#include "install/release_fetch.h"
#include "platform/atomic_file.h"

namespace qo::install {
namespace {

using text::trim;
using namespace std::chrono_literals;

constexpr uint64_t kProgressBytes = 256 * 1024;
constexpr auto kProgressInterval = 100ms;

AppError not_https() {
  return AppError::invalid_input("downloads must use https");
}

// The code points of a well-formed UTF-8 text (JSON texts always are).
std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out.push_back(c);
    i += length;
  }
  return out;
}

bool is_forbidden_char(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == U'"' || c == U'*' || c == U':' || c == U'<' ||
         c == U'>' || c == U'?' || c == U'|';
}

std::shared_ptr<const net::HttpClient> download_client(const InstallContext& ctx) {
  auto built =
      net::download_client_builder().build(net::HttpEnvironment::from(*ctx.env), *ctx.files);
  if (built.ok()) return std::move(*built);
  log::get(log::kInstall)
      ->warn("download client unavailable, using shared client: {}", built.error().message());
  return ctx.http;
}

// The body's way into the partial file: count and progress here, digest and writes on the
// writer's thread.
struct Transfer {
  EventEmitter& events;
  const std::string& job_id;
  platform::AtomicWriter& file;
  // Spaces the progress events.
  const platform::Clock& clock;
  std::optional<DigestingWriter> writer;
  uint64_t written = 0;
  std::optional<uint64_t> total;
  uint64_t marked_bytes = 0;
  platform::Clock::time_point marked_at = clock.now();
  // The first failure of the file side; it ends the transfer.
  std::optional<AppError> failure;

  void emit() {
    events.emit(
        kDownloadProgressEvent,
        json::write(DownloadProgress{.jobId = job_id, .downloaded = written, .total = total}));
    marked_bytes = written;
    marked_at = clock.now();
  }

  net::Flow on_head(const net::HttpResponse& head) {
    // Not an answer to keep: the caller reports it from the head.
    if (head.status < 200 || head.status > 299 || !is_https_url(head.final_url)) {
      return net::Flow::Stop;
    }
    try {
      writer.emplace(file);
    } catch (const std::system_error& e) {
      failure = AppError::io(e.code());
      return net::Flow::Stop;
    }
    total = head.content_length;
    emit();
    return net::Flow::Continue;
  }

  net::Flow on_chunk(std::string_view chunk) {
    if (Status done = writer->put(chunk); !done.ok()) {
      failure = done.error();
      return net::Flow::Stop;
    }
    const uint64_t room = std::numeric_limits<uint64_t>::max() - written;
    written += std::min<uint64_t>(room, chunk.size());
    if (written - marked_bytes >= kProgressBytes || clock.now() - marked_at >= kProgressInterval) {
      emit();
    }
    return net::Flow::Continue;
  }
};

struct Fetched {
  uint64_t bytes = 0;
  std::string sha256;
};

AppError cancelled() {
  return AppError::other("download cancelled");
}

AppError already_running() {
  return AppError::invalid_input("a download of this file is already running");
}

// The partial file beside `final_path`, made new; the folder is created when missing, and the
// partial files that downloads killed earlier left in it are removed first. The file replaces
// what has the final name only when complete, as a new file of ours whatever was there.
Result<std::unique_ptr<platform::AtomicWriter>> open_partial_file(
    platform::Files& files, const std::filesystem::path& final_path) {
  return files.atomic_writer(final_path, platform::FileMode::NewFile,
                             platform::LinkMode::ReplaceLink, platform::TempNaming::Partial);
}

// What the transfer answered, as the download's error; nothing when the body is whole.
std::optional<AppError> transfer_failure(const net::HttpResult& result, const Transfer& transfer,
                                         const DownloadRequest& request, const SecretMask& mask) {
  if (!result.ok()) {
    if (result.error().redirect_refused()) {
      return AppError::invalid_input("download was redirected to a non-https URL");
    }
    return net::network_error_from_http(result.error());
  }
  if (transfer.failure) return *transfer.failure;
  if (!is_https_url(result->final_url)) {
    return AppError::invalid_input("download was redirected to a non-https URL");
  }
  if (result->status < 200 || result->status > 299) {
    return AppError::http(result->status, mask.mask_address(request.url));
  }
  // An answer that ends before its declared length is a broken body, never a whole file.
  if (transfer.total && transfer.written != *transfer.total) return AppError::network("body");
  return std::nullopt;
}

// The file side once the body is in, on a blocking thread: the digest, the expected digest, and
// the final name (flushed to disk first). Another program's download of the same name that took
// the final name at the same moment is a download already running.
Result<Fetched> keep_file(Transfer& transfer, const DownloadRequest& request,
                          const DownloadRun& run) {
  Result<std::string> digest = transfer.writer->finish();
  if (!digest.ok()) return digest.error();
  transfer.emit();
  const std::string expected = std::string(trim(request.expectedSha256.value_or("")));
  if (!expected.empty() && !digests_match(expected, *digest)) {
    return AppError::hash_mismatch(to_lower_ascii(expected), *digest);
  }
  if (run.cancelled()) return cancelled();
  if (Status moved = transfer.file.commit(); !moved.ok()) {
    return platform::is_overtaken(moved.error()) ? already_running() : moved.error();
  }
  return Fetched{.bytes = transfer.written, .sha256 = std::move(*digest)};
}

// The end of a transfer, on a blocking thread: the file kept under its final name, or, after a
// failure, nothing left of it.
Result<Fetched> finish_transfer(Transfer& transfer, const std::optional<AppError>& failure,
                                const DownloadRequest& request, const DownloadRun& run) {
  Result<Fetched> kept = failure ? Result<Fetched>(*failure) : keep_file(transfer, request, run);
  if (!kept.ok()) {
    transfer.writer.reset();
    transfer.file.abandon();
  }
  return kept;
}

// The body of `url` into `transfer`. The transfer waits for the network on the client's own
// thread, not on a blocking one. Its body callbacks may wait for the disk there: the client is
// this download's own.
net::HttpRequest transfer_request(const std::string& url, Transfer& transfer,
                                  const DownloadRun& run) {
  net::HttpRequest get = net::HttpRequest::get(url);
  get.on_head = [&transfer](const net::HttpResponse& head) { return transfer.on_head(head); };
  get.on_chunk = [&transfer](std::string_view chunk) { return transfer.on_chunk(chunk); };
  get.cancelled = [flag = run.flag()] { return flag->load(); };
  return get;
}

// The download's answer once its file has its final name; it is recorded in the ledger with its
// digest.
DownloadResult downloaded(const InstallContext& ctx, const DownloadRequest& request,
                          const std::filesystem::path& final_path, Fetched fetched) {
  const bool expected = !trim(request.expectedSha256.value_or("")).empty();
  std::optional<bool> verified = expected ? std::optional<bool>(true) : std::nullopt;
  const std::string path = final_path.string();
  ctx.downloads->record(canonical_download_key(*ctx.files, final_path),
                        DownloadedFile{.sha256 = fetched.sha256, .verified = expected});
  log::get(log::kNet)->info("downloaded {} ({} bytes, verified: {})", path, fetched.bytes,
                            expected ? "Some(true)" : "None");
  return DownloadResult{.path = path,
                        .bytes = fetched.bytes,
                        .sha256 = std::move(fetched.sha256),
                        .verified = verified};
}

// The address (it begins with "https://") names its server right after that "//". The host is
// found where the URL reader finds it: tabs and line breaks dropped, the authority ended at "/",
// "\", "?" or "#", the user information at its last "@", the host at the port's ":". Unlike the
// reader, it skips no further slashes: the reader would read "https:///a.msi" as the host "a.msi",
// a guess no download acts on. A host the reader refuses otherwise, the transfer refuses with the
// reader's reason.
bool has_host(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  std::string address;
  for (char c : url) {
    if (c != '\t' && c != '\n' && c != '\r') address += c;
  }
  // The reader trims blanks and control characters at the end, as at the start.
  while (!address.empty() && static_cast<unsigned char>(address.back()) <= 0x20) address.pop_back();
  std::string_view authority =
      std::string_view(address).substr(std::min(address.size(), kScheme.size()));
  authority = authority.substr(0, authority.find_first_of("/\\?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  return !authority.empty() && authority.front() != ':';
}

}  // namespace

Result<std::filesystem::path> downloads_dir(const platform::KnownFolders& folders) {
  if (auto folder = folders.downloads_dir()) return *folder;
  return AppError::other("app cache dir: the local application-data folder is unknown");
}

Result<std::string> check_file_name(std::string_view name) {
  const auto invalid = [](std::string_view reason) {
    return AppError::invalid_input("invalid file name: " + std::string(reason));
  };
  name = trim(name);
  if (name.empty()) return invalid("empty");
  const std::u32string chars = code_points(name);
  if (chars.size() > kMaxFileNameChars) return invalid("too long");
  if (name.find_first_of("/\\") != std::string_view::npos) {
    return invalid("path separators are not allowed");
  }
  if (name == "." || name == "..") return invalid("relative components are not allowed");
  // Such a name is a partial file's: no download may answer for one.
  if (name.ends_with(platform::kPartialFileEnding)) return invalid("the name of a partial file");
  for (char32_t c : chars) {
    if (is_forbidden_char(c)) return invalid("forbidden characters");
  }
  return std::string(name);
}

std::string normalize_digest(std::string_view text) {
  text = trim(text);
  if (text.starts_with("sha256:") || text.starts_with("SHA256:")) text = trim(text.substr(7));
  return to_lower_ascii(text);
}

bool digests_match(std::string_view expected, std::string_view actual) {
  const std::string a = normalize_digest(expected);
  const std::string b = normalize_digest(actual);
  return !a.empty() && a == b;
}

Status cancel_download(DownloadLedger& downloads, const std::string& job_id) {
  if (!downloads.cancel(job_id)) return AppError::job_not_found(job_id);
  return {};
}

Task<Result<DownloadResult>> download_file(InstallContext ctx, DownloadRequest request) {
  if (!request.url.starts_with("https://")) co_return not_https();
  Result<std::filesystem::path> folder = downloads_dir(*ctx.folders);
  if (!folder.ok()) co_return folder.error();
  const std::shared_ptr<const net::HttpClient> client = download_client(ctx);
  if (!is_https_url(request.url)) co_return not_https();
  // The reader would send a NUL or another control character percent-encoded; an address from
  // the page that holds one is refused as every other name holding one is.
  if (holds_control_characters(request.url, NameKind::Url))
    co_return control_characters_error("request.url");
  if (!has_host(request.url))
    co_return AppError::invalid_input("invalid download address: no host");
  Result<std::string> name = check_file_name(request.fileName);
  if (!name.ok()) co_return name.error();

  // Two downloads of one name in this run would answer for one final file.
  DownloadClaim claim(*ctx.downloads, *name);
  if (!claim.held()) co_return already_running();
  const DownloadRun run(*ctx.downloads, request.jobId);
  const std::filesystem::path final_path = *folder / *name;
  auto file =
      co_await run_blocking(ctx.runtime, [&] { return open_partial_file(*ctx.files, final_path); });
  if (!file.ok()) co_return file.error();
  Transfer transfer{
      .events = ctx.events, .job_id = request.jobId, .file = **file, .clock = *ctx.clock};

  const net::HttpResult result =
      co_await client->send(ctx.runtime, transfer_request(request.url, transfer, run));
  const std::optional<AppError> failure =
      run.cancelled() ? std::optional<AppError>(cancelled())
                      : transfer_failure(result, transfer, request, ctx.secrets);
  auto outcome = co_await run_blocking(
      ctx.runtime, [&] { return finish_transfer(transfer, failure, request, run); });
  if (!outcome.ok()) co_return outcome.error();
  co_return downloaded(ctx, request, final_path, std::move(*outcome));
}

}  // namespace qo::install
