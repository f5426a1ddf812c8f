/*
 * Times an HTTP probe of each mirror and turns the answers into one npm registry and one Node.js
 * download entry. select_mirrors joins both lists into one batch, probe_mirror_list runs a
 * probe_url task per entry, and the results, still in entry order, are cut apart by the length of
 * the npm list. choose_mirror then pairs candidates with probes by URL, not by position, so an
 * avoided registry can be left out of the candidates alone. A failed request becomes a record
 * without a latency.
 */
#include "machine/mirrors.h"

#include <limits>

#include "core/join_all.h"
#include "core/logging.h"
#include "core/text.h"
#include "core/time.h"
#include "machine/builtin_sources.h"

namespace qo::machine {
namespace {

using std::chrono::milliseconds;

// The avoid argument as a log line shows it: None, or Some("...") with quotes, backslashes and
// control characters escaped.
std::string debug_option(const std::optional<std::string>& value) {
  if (!value) return "None";
  std::string out = "Some(\"";
  for (char c : *value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        // The cast matters where char is signed: bytes of 0x80 and above would be negative, pass
        // as below 0x20 and break up UTF-8 text.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u{";
          if (static_cast<unsigned char>(c) >= 0x10) out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
          out += "}";
        } else {
          out += c;
        }
    }
  }
  return out + "\")";
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
  // Compares before adding, since the unsigned sum would wrap round to a small number.
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

}  // namespace

milliseconds probe_time_limit(uint64_t probe_timeout_ms) {
  if (probe_timeout_ms == 0) return milliseconds(4000);
  // A setting above the int64_t maximum would turn negative in the cast, so it is capped first.
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  return milliseconds(static_cast<int64_t>(probe_timeout_ms > kMax ? kMax : probe_timeout_ms));
}

Task<MirrorProbe> probe_url(Runtime& rt, const net::HttpClient& client,
                            const platform::Clock& clock, milliseconds limit, std::string id,
                            std::string url, SecretMask mask) {
  MirrorProbe probe;
  probe.id = std::move(id);
  probe.url = std::move(url);
  // Taken once, before HEAD, so the latency of a probe that falls back to GET covers both
  // requests: 40 ms and 60 ms count as 100.
  const auto start = clock.now();
  // The answer's body is never wanted: the transfer stops as soon as the head is in.
  auto head_only = [](const net::HttpResponse&) { return net::Flow::Stop; };

  net::HttpRequest head = net::HttpRequest::head(probe.url);
  head.timeout = limit;
  net::HttpResult result = co_await client.send(rt, std::move(head));
  if (result.ok() && (result->status == 405 || result->status == 501)) {
    // Some servers refuse HEAD; one GET tells whether they answer at all.
    net::HttpRequest get = net::HttpRequest::get(probe.url);
    // GET gets the whole limit again, so one probe may take about twice the limit.
    get.timeout = limit;
    get.on_head = head_only;
    result = co_await client.send(rt, std::move(get));
  }
  // A failed transfer may still carry the part of the answer that came; a non-zero status in it is
  // enough to count the server as reachable.
  const net::HttpResponse* answer = result.ok() ? &result.value() : result.partial();
  if (answer && answer->status != 0) {
    probe.reachable = true;
    probe.httpStatus = answer->status;
    probe.latencyMs = whole_millis(clock.now() - start);
  } else if (!result.ok()) {
    probe.error = net::describe_http_error(result.error(), mask);
  } else {
    probe.error = std::string("unknown");
  }
  co_return probe;
}

// The task keeps references to its arguments, `entries` among them, so the caller must keep them
// alive until it finishes.
Task<std::vector<MirrorProbe>> probe_mirror_list(Runtime& rt, const net::HttpClient& client,
                                                 const platform::Clock& clock,
                                                 const std::vector<config::MirrorEntry>& entries,
                                                 std::chrono::milliseconds limit, SecretMask mask) {
  std::vector<Task<MirrorProbe>> tasks;
  for (const auto& entry : entries)
    tasks.push_back(probe_url(rt, client, clock, limit, entry.id, entry.url, mask));
  auto joined = co_await join_all(std::move(tasks));
  std::vector<MirrorProbe> probes;
  for (size_t i = 0; i < joined.size(); ++i) {
    // An empty slot still gives a record, so that probe i belongs to entry i; the split in
    // select_mirrors relies on that.
    probes.push_back(joined[i] ? std::move(*joined[i])
                               : MirrorProbe{entries[i].id, entries[i].url, false, std::nullopt,
                                             std::nullopt, std::string("unknown")});
  }
  co_return probes;
}

std::optional<config::MirrorEntry> choose_mirror(const std::vector<config::MirrorEntry>& candidates,
                                                 const std::vector<MirrorProbe>& probes) {
  struct Reachable {
    size_t index;
    uint64_t latency;
  };
  std::vector<Reachable> reachable;
  for (size_t i = 0; i < candidates.size(); ++i) {
    for (const auto& probe : probes) {
      if (probe.url != candidates[i].url || !probe.reachable) continue;
      // Only the first answering probe of the URL counts, and only with a latency.
      if (probe.latencyMs) reachable.push_back({i, *probe.latencyMs});
      break;
    }
  }
  if (reachable.empty()) {
    if (candidates.empty()) return std::nullopt;
    // With no latency to compare, the order of the settings decides.
    return candidates.front();
  }
  const Reachable* best = &reachable.front();
  for (const auto& r : reachable)
    if (r.latency < best->latency) best = &r;
  for (const auto& r : reachable) {
    if (candidates[r.index].id != "official") continue;
    // With the fastest at 80 ms, an official source at 230 ms is still taken and one at 231 ms is
    // not.
    if (r.latency <= saturating_add(best->latency, kOfficialPreferenceMs))
      return candidates[r.index];
    // Only the first reachable official candidate is weighed; when it is too slow, the fastest
    // wins.
    break;
  }
  return candidates[best->index];
}

Task<MirrorSelection> select_mirrors(Runtime& rt, const net::HttpClient& client,
                                     const platform::Clock& clock, const config::Mirrors& mirrors,
                                     const std::optional<std::string>& avoid, SecretMask mask) {
  const auto limit = probe_time_limit(mirrors.probeTimeoutMs);
  // Both lists are probed together: one joined batch, split again afterwards.
  std::vector<config::MirrorEntry> all = mirrors.npmRegistries;
  all.insert(all.end(), mirrors.nodeDist.begin(), mirrors.nodeDist.end());
  std::vector<MirrorProbe> probes =
      co_await probe_mirror_list(rt, client, clock, all, limit, std::move(mask));
  // With three registries and two Node.js entries, probes 0 to 2 go to npm and 3 to 4 to Node.js.
  const auto split = probes.begin() + static_cast<std::ptrdiff_t>(mirrors.npmRegistries.size());
  std::vector<MirrorProbe> npm_probes(probes.begin(), split);
  std::vector<MirrorProbe> node_probes(split, probes.end());

  std::vector<config::MirrorEntry> npm_candidates;
  // A blank `avoid` becomes empty and so excludes nothing.
  const std::string avoid_id = avoid ? std::string(text::trim(*avoid)) : std::string();
  if (!avoid_id.empty()) {
    for (const auto& entry : mirrors.npmRegistries)
      if (entry.id != avoid_id) npm_candidates.push_back(entry);
  }
  // When every registry carries the avoided id, the whole list comes back: avoiding is a
  // preference, not a ban.
  if (npm_candidates.empty()) npm_candidates = mirrors.npmRegistries;

  MirrorSelection selection;
  selection.npmRegistry =
      choose_mirror(npm_candidates, npm_probes).value_or(builtin_npm_registry());
  selection.nodeDist = choose_mirror(mirrors.nodeDist, node_probes).value_or(builtin_node_dist());
  // The two split lists are copies, so the full list can be moved out here.
  selection.probes = std::move(probes);

  log::get(log::kNet)->info("mirror choice: npm={} node={} (avoiding {})", selection.npmRegistry.id,
                            selection.nodeDist.id, debug_option(avoid));
  co_return selection;
}

}  // namespace qo::machine
