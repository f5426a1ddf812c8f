#include "checks/network.h"

#include <charconv>
#include <utility>
#include <vector>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "core/text.h"
#include "machine/builtin_sources.h"
#include "net/http_error.h"
#include "net/web_url.h"
#include "secrets/mask.h"

namespace qo::checks {
namespace {

using std::chrono::milliseconds;

constexpr std::string_view kArrow = " \u2192 ";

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

// The web address as the URL reader reads it, as every request does: it takes what a strict URI
// grammar has no room for (a blank, braces or letters outside ASCII in the path, a host outside
// ASCII) and writes it back encoded.
std::optional<ParsedUrl> parse_as_requested(std::string_view text) {
  auto parsed = net::parse_web_url(text);
  if (!parsed.ok() || !parsed->special()) return std::nullopt;
  return ParsedUrl{.scheme = parsed->scheme, .host = parsed->host, .port = parsed->port};
}

// An absolute URL with a non-empty host; nothing otherwise. The host is the one a request reads:
// the user information ends at its last "@", where a password may hold others. An address the
// strict grammar refuses is read as a request reads it.
std::optional<ParsedUrl> parse_with_host(std::string_view text) {
  const std::string address = without_user_info(text);
  auto parsed = boost::urls::parse_absolute_uri(address);
  if (!parsed) return parse_as_requested(text);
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

std::string url_host(std::string_view raw) {
  const std::string_view trimmed = text::trim(raw);
  if (auto parsed = parse_with_host(trimmed)) return parsed->host;
  return std::string(trimmed);
}

std::string format_probe_line(const machine::MirrorProbe& probe, const SecretMask& mask) {
  // An address may carry a user and password; the line shows it masked.
  std::string line = probe.id + ": " + mask.mask_address(probe.url);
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
  if (entries.empty()) entries.push_back(machine::builtin_npm_registry());
  const auto limit = machine::probe_time_limit(ctx.config.mirrors.probeTimeoutMs);
  const auto probes = co_await machine::probe_mirror_list(ctx.runtime, *ctx.http, *ctx.clock,
                                                          entries, limit, ctx.secrets);

  std::optional<size_t> official;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].id == "official") {
      official = i;
      break;
    }
  }
  const std::string target =
      url_host(official ? entries[*official].url : machine::builtin_npm_registry().url);

  bool any_answered = false;
  for (const auto& p : probes) any_answered = any_answered || p.reachable;
  CheckResult result =
      official && probes[*official].reachable && probes[*official].url == entries[*official].url
          ? CheckResult::make(CheckStatus::Pass, "network.ok")
      : any_answered ? CheckResult::make(CheckStatus::Warn, "network.mirror_only")
                     : CheckResult::make(CheckStatus::Fail, "network.unreachable");
  result.param("target", ctx.secrets.mask_address(target));
  for (const auto& p : probes) result.detail(format_probe_line(p, ctx.secrets));
  co_return result;
}

Task<CheckResult> check_network_gateway(const CheckContext& ctx) {
  const std::string& configured = ctx.config.gateway.baseUrl;
  const std::string_view trimmed = text::trim(configured);
  auto parsed = parse_with_host(trimmed);
  if (!parsed) {
    // Nothing is sent to an address that does not parse; it may hold a secret, so it is masked.
    co_return CheckResult::make(CheckStatus::Fail, "network.unreachable")
        .param("target", ctx.secrets.mask_address(configured))
        .detail(ctx.secrets.mask_address(trimmed));
  }
  std::string root = parsed->scheme + "://" + parsed->host;
  if (parsed->port) root += ":" + std::to_string(*parsed->port);
  root += "/";

  const auto limit = machine::probe_time_limit(ctx.config.mirrors.probeTimeoutMs);
  machine::MirrorProbe probe = co_await machine::probe_url(ctx.runtime, *ctx.http, *ctx.clock,
                                                           limit, "gateway", root, ctx.secrets);
  CheckResult result = probe.reachable
                           ? CheckResult::make(CheckStatus::Pass, "network.ok")
                           : CheckResult::make(CheckStatus::Fail, "network.unreachable");
  result.param("target", url_host(root));
  result.detail(format_probe_line(probe, ctx.secrets));
  co_return result;
}

Task<CheckResult> check_network_github(const CheckContext& ctx) {
  const auto limit = machine::probe_time_limit(ctx.config.mirrors.probeTimeoutMs);
  machine::MirrorProbe probe =
      co_await machine::probe_url(ctx.runtime, *ctx.http, *ctx.clock, limit, "github",
                                  ctx.config.ccSwitch.releasesApi, ctx.secrets);
  CheckResult result = probe.reachable
                           ? CheckResult::make(CheckStatus::Pass, "network.ok")
                           : CheckResult::make(CheckStatus::Warn, "network.unreachable");
  result.param("target", "GitHub");
  result.detail(format_probe_line(probe, ctx.secrets));
  const std::string_view mirror = text::trim(ctx.config.ccSwitch.intranetMirror);
  if (!probe.reachable && !mirror.empty()) {
    result.param("intranetMirror", ctx.secrets.mask_address(mirror));
    result.detail(ctx.secrets.mask_address(mirror));
  }
  co_return result;
}

}  // namespace qo::checks
