#include "checks/network.h"

#include <charconv>
#include <utility>
#include <vector>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "checks/builtin_sources.h"
#include "checks/mirrors.h"
#include "core/redact.h"
#include "core/text.h"
#include "net/http_error.h"

namespace qo::checks {
namespace {

using std::chrono::milliseconds;

constexpr std::string_view kArrow = " \u2192 ";

uint64_t whole_ms(std::chrono::steady_clock::duration elapsed) {
  const auto ms = std::chrono::duration_cast<milliseconds>(elapsed).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

struct ParsedUrl {
  std::string scheme;
  std::string host;              // as written, IPv6 literals in brackets
  std::optional<uint16_t> port;  // only when it differs from the scheme's default
};

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// An absolute URL with a non-empty host; nothing otherwise.
std::optional<ParsedUrl> parse_with_host(std::string_view text) {
  auto parsed = boost::urls::parse_absolute_uri(text);
  if (!parsed) return std::nullopt;
  const boost::urls::url_view& u = *parsed;
  if (!u.has_authority() || u.encoded_host().empty()) return std::nullopt;
  ParsedUrl out;
  out.scheme = text::to_lower_ascii(std::string(u.scheme()));
  out.host = std::string(u.encoded_host());
  const auto standard_port = default_port(out.scheme);
  // Hosts of the web schemes compare without regard to letter case; show them in lower case.
  if (standard_port) out.host = text::to_lower_ascii(out.host);
  if (u.has_port() && !u.port().empty()) {
    // The parser keeps only the low 16 bits of a longer port; such an address names no port at
    // all, and probing the truncated number would reach a server nobody configured.
    const std::string_view digits = u.port();
    unsigned long number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc{} || end != digits.data() + digits.size() || number > 65535)
      return std::nullopt;
    if (number != standard_port) out.port = static_cast<uint16_t>(number);
  }
  return out;
}

}  // namespace

milliseconds probe_time_limit(uint64_t probe_timeout_ms) {
  if (probe_timeout_ms == 0) return milliseconds(4000);
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  return milliseconds(static_cast<int64_t>(probe_timeout_ms > kMax ? kMax : probe_timeout_ms));
}

Task<MirrorProbe> probe_url(Runtime& rt, const net::HttpClient& client, milliseconds limit,
                            std::string id, std::string url) {
  MirrorProbe probe;
  probe.id = std::move(id);
  probe.url = std::move(url);
  const auto start = std::chrono::steady_clock::now();
  // The answer's body is never wanted: the transfer stops as soon as the head is in.
  auto head_only = [](const net::HttpResponse&) { return net::Flow::Stop; };

  net::HttpRequest head = net::HttpRequest::head(probe.url);
  head.timeout = limit;
  net::HttpResult result = co_await client.send(rt, std::move(head));
  if (result.ok() && (result->status == 405 || result->status == 501)) {
    // Some servers refuse HEAD; one GET tells whether they answer at all.
    net::HttpRequest get = net::HttpRequest::get(probe.url);
    get.timeout = limit;
    get.on_head = head_only;
    result = co_await client.send(rt, std::move(get));
  }
  const net::HttpResponse* answer = result.ok() ? &result.value() : result.partial();
  if (answer && answer->status != 0) {
    probe.reachable = true;
    probe.httpStatus = answer->status;
    probe.latencyMs = whole_ms(std::chrono::steady_clock::now() - start);
  } else if (!result.ok()) {
    probe.error = net::describe_http_error(result.error());
  } else {
    probe.error = std::string("unknown");
  }
  co_return probe;
}

std::string url_host(std::string_view raw) {
  const std::string_view trimmed = text::trim(raw);
  if (auto parsed = parse_with_host(trimmed)) return parsed->host;
  return std::string(trimmed);
}

std::string format_probe_line(const MirrorProbe& probe) {
  // An address may carry a user and password; the line shows it masked.
  std::string line = probe.id + ": " + redact(probe.url);
  if (!probe.reachable) return line + std::string(kArrow) + probe.error.value_or("-");
  if (probe.httpStatus && probe.latencyMs) {
    return line + std::string(kArrow) + "HTTP " + std::to_string(*probe.httpStatus) + " (" +
           std::to_string(*probe.latencyMs) + " ms)";
  }
  if (probe.httpStatus)
    return line + std::string(kArrow) + "HTTP " + std::to_string(*probe.httpStatus);
  if (probe.latencyMs) return line + std::string(kArrow) + std::to_string(*probe.latencyMs) + " ms";
  return line;
}

Task<CheckResult> check_network_npm(const CheckContext& ctx) {
  std::vector<config::MirrorEntry> entries = ctx.config.mirrors.npmRegistries;
  if (entries.empty()) entries.push_back(builtin_npm_registry());
  const auto limit = probe_time_limit(ctx.config.mirrors.probeTimeoutMs);
  const auto probes = co_await probe_mirror_list(ctx.rt(), *ctx.http, entries, limit);

  std::optional<size_t> official;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].id == "official") {
      official = i;
      break;
    }
  }
  const std::string target =
      url_host(official ? entries[*official].url : builtin_npm_registry().url);

  bool any_answered = false;
  for (const auto& p : probes) any_answered = any_answered || p.reachable;
  CheckResult result =
      official && probes[*official].reachable && probes[*official].url == entries[*official].url
          ? CheckResult::make(CheckStatus::Pass, "network.ok")
      : any_answered ? CheckResult::make(CheckStatus::Warn, "network.mirror_only")
                     : CheckResult::make(CheckStatus::Fail, "network.unreachable");
  result.param("target", redact(target));
  for (const auto& p : probes) result.detail(format_probe_line(p));
  co_return result;
}

Task<CheckResult> check_network_gateway(const CheckContext& ctx) {
  const std::string& configured = ctx.config.gateway.baseUrl;
  const std::string_view trimmed = text::trim(configured);
  auto parsed = parse_with_host(trimmed);
  if (!parsed) {
    // Nothing is sent to an address that does not parse; it may hold a secret, so it is masked.
    co_return CheckResult::make(CheckStatus::Fail, "network.unreachable")
        .param("target", redact(configured))
        .detail(redact(trimmed));
  }
  std::string root = parsed->scheme + "://" + parsed->host;
  if (parsed->port) root += ":" + std::to_string(*parsed->port);
  root += "/";

  const auto limit = probe_time_limit(ctx.config.mirrors.probeTimeoutMs);
  MirrorProbe probe = co_await probe_url(ctx.rt(), *ctx.http, limit, "gateway", root);
  CheckResult result = probe.reachable
                           ? CheckResult::make(CheckStatus::Pass, "network.ok")
                           : CheckResult::make(CheckStatus::Fail, "network.unreachable");
  result.param("target", url_host(root));
  result.detail(format_probe_line(probe));
  co_return result;
}

Task<CheckResult> check_network_github(const CheckContext& ctx) {
  const auto limit = probe_time_limit(ctx.config.mirrors.probeTimeoutMs);
  MirrorProbe probe =
      co_await probe_url(ctx.rt(), *ctx.http, limit, "github", ctx.config.ccSwitch.releasesApi);
  CheckResult result = probe.reachable
                           ? CheckResult::make(CheckStatus::Pass, "network.ok")
                           : CheckResult::make(CheckStatus::Warn, "network.unreachable");
  result.param("target", "GitHub");
  result.detail(format_probe_line(probe));
  const std::string_view mirror = text::trim(ctx.config.ccSwitch.intranetMirror);
  if (!probe.reachable && !mirror.empty()) {
    result.param("intranetMirror", redact(mirror));
    result.detail(redact(mirror));
  }
  co_return result;
}

}  // namespace qo::checks
