/*
 * Maps a request path to a stored file and the headers it goes out with. serve_page normalises the
 * path, tries a short list of keys in order and answers with the first file that exists. The
 * content type and, for HTML, the security policy follow from the key that matched, not from the
 * path that was asked for. Nothing is kept between requests.
 */
#include "shell/page_server.h"

#include <array>
#include <boost/url/pct_string_view.hpp>

#include "core/logging.h"

namespace qo::shell {
namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size test has to come first: with a shorter text the subtraction would wrap and substr
  // would throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string decode_percent(std::string_view text) {
  auto checked = boost::urls::make_pct_string_view(text);
  if (!checked) return std::string(text);  // a malformed escape stays as written
  return checked->decode();
}

// The request's path as the page server reads it: "/a/b/?q" -> "a/b"; "/" or "" -> "index.html".
std::string request_path_of(std::string_view request_path) {
  // The query is cut before decoding, so an encoded "%3F" stays part of the file name. Without a
  // '?' find gives npos and the whole text is kept.
  std::string_view path = request_path.substr(0, request_path.find('?'));
  // One slash at most goes from each end: "/a//" becomes "a/".
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = decode_percent(path);
  std::string_view rest = decoded;
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (rest.empty()) rest = "index.html";
  return std::string(rest);
}

}  // namespace

std::optional<std::string> PageResponse::header(std::string_view name) const {
  // The first match wins when a name occurs twice.
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::string_view content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".json", "application/json"},
      {".txt", "text/plain"},
      {".map", "application/json"},
  }};
  // The dot is part of each suffix, so "app.mjs" does not match ".js". Case counts: "A.PNG" falls
  // through to the general binary type.
  for (const auto& [extension, type] : kTypes) {
    if (ends_with(key, extension)) return type;
  }
  return "application/octet-stream";
}

ContentSecurityPolicy page_policy(const PageFiles& files, const ContentSecurityPolicy& policy,
                                  std::string_view page_key) {
  ContentSecurityPolicy out = policy;
  // The reference points into `out` and a later push_back may move the elements, so it is used at
  // once and never held across two calls.
  auto directive = [&out](std::string_view name) -> PolicyDirective& {
    for (PolicyDirective& d : out) {
      if (d.name == name) return d;
    }
    out.push_back({std::string(name), {"'self'"}});
    return out.back();
  };
  for (const PolicyDigest& digest : files.digests(page_key)) {
    directive(digest.kind == DigestKind::Script ? "script-src" : "style-src")
        .sources.push_back(digest.source);
  }
  return out;
}

PageResponse serve_page(const PageFiles& files, const ContentSecurityPolicy& policy,
                        std::string_view origin, std::string_view request_path) {
  PageResponse response;
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));

  const std::string path = request_path_of(request_path);
  const std::string key = "/" + path;
  // For "/settings" the order is "/settings", "/settings.html", "/settings/index.html", then the
  // entry page; an exact file therefore wins over a page of the same name.
  const std::array<std::string, 4> candidates{key, key + ".html", key + "/index.html",
                                              "/index.html"};
  for (const std::string& candidate : candidates) {
    std::optional<std::string> body = files.get(candidate);
    if (!body) continue;
    response.headers.emplace_back("Content-Type", std::string(content_type_for(candidate)));
    if (ends_with(candidate, ".html")) {
      // The digests are looked up under the matched key, so a fallback to the entry page carries
      // that page's own digests.
      response.headers.emplace_back("Content-Security-Policy",
                                    policy_text(page_policy(files, policy, candidate)));
    }
    response.body = std::move(*body);
    return response;
  }

  // Reached only when even "/index.html" is not stored.
  response.status = 500;
  response.headers.emplace_back("Content-Type", "text/plain");
  response.body = "asset not found: " + path;
  qo::log::get(qo::log::kApp)->error("{}", response.body);
  return response;
}

}  // namespace qo::shell
