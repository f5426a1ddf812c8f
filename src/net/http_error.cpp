#include "net/http_error.h"

#include <curl/curl.h>

#include "core/logging.h"
#include "core/text.h"

namespace qo::net {

namespace {

enum class Flag { None, Connect, Timeout };

struct CurlCodeRule {
  CURLcode code;
  HttpErrorKind kind;
  Flag flag;
};

// The one place where the transfer layer's error codes meet our kinds. A TLS handshake or
// certificate failure happens while connecting, so it counts as a failed connection. A scheme the
// client refuses is refused before a transfer starts, so during one it is either a redirect the
// client would not follow (see `from_curl`) or an answer that is no HTTP at all (HTTP/0.9). Out of
// memory during a transfer is an answer too large to take in (a header line past the transfer
// layer's bound): a failed answer, not a request that could not be built.
constexpr CurlCodeRule kCurlCodeRules[] = {
    {CURLE_UNSUPPORTED_PROTOCOL, HttpErrorKind::Request, Flag::None},
    {CURLE_TOO_MANY_REDIRECTS, HttpErrorKind::Redirect, Flag::None},
    {CURLE_FAILED_INIT, HttpErrorKind::Builder, Flag::None},
    {CURLE_URL_MALFORMAT, HttpErrorKind::Builder, Flag::None},
    {CURLE_NOT_BUILT_IN, HttpErrorKind::Builder, Flag::None},
    {CURLE_BAD_FUNCTION_ARGUMENT, HttpErrorKind::Builder, Flag::None},
    {CURLE_UNKNOWN_OPTION, HttpErrorKind::Builder, Flag::None},
    {CURLE_SSL_ENGINE_NOTFOUND, HttpErrorKind::Builder, Flag::None},
    {CURLE_SSL_ENGINE_SETFAILED, HttpErrorKind::Builder, Flag::None},
    {CURLE_SSL_ENGINE_INITFAILED, HttpErrorKind::Builder, Flag::None},
    {CURLE_SSL_CACERT_BADFILE, HttpErrorKind::Builder, Flag::None},
    {CURLE_SSL_CRL_BADFILE, HttpErrorKind::Builder, Flag::None},
    {CURLE_SSL_CERTPROBLEM, HttpErrorKind::Builder, Flag::None},
    {CURLE_COULDNT_RESOLVE_PROXY, HttpErrorKind::Request, Flag::Connect},
    {CURLE_COULDNT_RESOLVE_HOST, HttpErrorKind::Request, Flag::Connect},
    {CURLE_COULDNT_CONNECT, HttpErrorKind::Request, Flag::Connect},
    {CURLE_INTERFACE_FAILED, HttpErrorKind::Request, Flag::Connect},
    {CURLE_NO_CONNECTION_AVAILABLE, HttpErrorKind::Request, Flag::Connect},
    {CURLE_PROXY, HttpErrorKind::Request, Flag::Connect},
    {CURLE_SSL_CONNECT_ERROR, HttpErrorKind::Request, Flag::Connect},
    {CURLE_PEER_FAILED_VERIFICATION, HttpErrorKind::Request, Flag::Connect},
    {CURLE_SSL_CIPHER, HttpErrorKind::Request, Flag::Connect},
    {CURLE_SSL_ISSUER_ERROR, HttpErrorKind::Request, Flag::Connect},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, HttpErrorKind::Request, Flag::Connect},
    {CURLE_SSL_INVALIDCERTSTATUS, HttpErrorKind::Request, Flag::Connect},
    {CURLE_SSL_CLIENTCERT, HttpErrorKind::Request, Flag::Connect},
    {CURLE_USE_SSL_FAILED, HttpErrorKind::Request, Flag::Connect},
    {CURLE_QUIC_CONNECT_ERROR, HttpErrorKind::Request, Flag::Connect},
    {CURLE_OPERATION_TIMEDOUT, HttpErrorKind::Request, Flag::Timeout},
    {CURLE_WEIRD_SERVER_REPLY, HttpErrorKind::Request, Flag::None},
    {CURLE_OUT_OF_MEMORY, HttpErrorKind::Request, Flag::None},
    {CURLE_GOT_NOTHING, HttpErrorKind::Request, Flag::None},
    {CURLE_SEND_ERROR, HttpErrorKind::Request, Flag::None},
    {CURLE_RECV_ERROR, HttpErrorKind::Request, Flag::None},
    {CURLE_SEND_FAIL_REWIND, HttpErrorKind::Request, Flag::None},
    {CURLE_READ_ERROR, HttpErrorKind::Request, Flag::None},
    {CURLE_UPLOAD_FAILED, HttpErrorKind::Request, Flag::None},
    {CURLE_HTTP_POST_ERROR, HttpErrorKind::Request, Flag::None},
    {CURLE_HTTP2, HttpErrorKind::Request, Flag::None},
    {CURLE_HTTP2_STREAM, HttpErrorKind::Request, Flag::None},
    {CURLE_HTTP3, HttpErrorKind::Request, Flag::None},
    {CURLE_SSL_SHUTDOWN_FAILED, HttpErrorKind::Request, Flag::None},
    {CURLE_AUTH_ERROR, HttpErrorKind::Request, Flag::None},
    {CURLE_AGAIN, HttpErrorKind::Request, Flag::None},
    {CURLE_UNRECOVERABLE_POLL, HttpErrorKind::Request, Flag::None},
    {CURLE_HTTP_RETURNED_ERROR, HttpErrorKind::Status, Flag::None},
    {CURLE_PARTIAL_FILE, HttpErrorKind::Body, Flag::None},
    {CURLE_WRITE_ERROR, HttpErrorKind::Body, Flag::None},
    {CURLE_ABORTED_BY_CALLBACK, HttpErrorKind::Body, Flag::None},
    {CURLE_FILESIZE_EXCEEDED, HttpErrorKind::Body, Flag::None},
    {CURLE_CHUNK_FAILED, HttpErrorKind::Body, Flag::None},
    {CURLE_BAD_CONTENT_ENCODING, HttpErrorKind::Decode, Flag::None},
};

// A code missing from the table is still a failed exchange.
constexpr CurlCodeRule kUnlistedCode = {CURLE_OK, HttpErrorKind::Request, Flag::None};

const CurlCodeRule& rule_for(int code) {
  for (const auto& rule : kCurlCodeRules) {
    if (rule.code == code) return rule;
  }
  return kUnlistedCode;
}

std::string_view describe_word(const HttpFailure& f) {
  if (f.timeout) return "timeout";
  if (f.connect) return "connect";
  switch (f.kind) {
    case HttpErrorKind::Request: return "request";
    case HttpErrorKind::Redirect: return "redirect";
    case HttpErrorKind::Status: return "status";
    case HttpErrorKind::Body:
    case HttpErrorKind::Decode: return "body";
    case HttpErrorKind::Builder:
    case HttpErrorKind::Upgrade: return "unknown";
  }
  return "unknown";
}

// The five words an error answer may hold: redirect and status failures are "unknown" here.
std::string_view network_word(const HttpFailure& f) {
  if (f.timeout) return "timeout";
  if (f.connect) return "connect";
  switch (f.kind) {
    case HttpErrorKind::Request: return "request";
    case HttpErrorKind::Body:
    case HttpErrorKind::Decode: return "body";
    case HttpErrorKind::Builder:
    case HttpErrorKind::Redirect:
    case HttpErrorKind::Status:
    case HttpErrorKind::Upgrade: return "unknown";
  }
  return "unknown";
}

constexpr size_t kDetailMaxChars = 120;

}  // namespace

HttpFailure HttpFailure::from_curl(int curl_code, std::vector<std::string> causes, bool after_head,
                                   RedirectRefused redirect) {
  const CurlCodeRule& rule = rule_for(curl_code);
  HttpFailure f;
  f.kind = rule.kind;
  if (curl_code == CURLE_UNSUPPORTED_PROTOCOL && redirect == RedirectRefused::Yes) {
    f.kind = HttpErrorKind::Redirect;
  }
  f.timeout = rule.flag == Flag::Timeout;
  f.connect = rule.flag == Flag::Connect;
  if (after_head && f.kind != HttpErrorKind::Decode) {
    f.kind = HttpErrorKind::Body;
    f.connect = false;
  }
  f.curl_code = curl_code;
  f.causes = std::move(causes);
  return f;
}

HttpFailure HttpFailure::builder(std::string cause) {
  HttpFailure f;
  f.kind = HttpErrorKind::Builder;
  f.causes.push_back(std::move(cause));
  return f;
}

bool HttpFailure::redirect_refused() const {
  return kind == HttpErrorKind::Redirect && curl_code == CURLE_UNSUPPORTED_PROTOCOL;
}

std::string HttpFailure::innermost_cause() const {
  return causes.empty() ? std::string() : causes.back();
}

std::string describe_http_error(const HttpFailure& failure, const SecretMask& mask) {
  std::string word(describe_word(failure));
  std::string cause = failure.innermost_cause();
  if (cause.empty()) return word;
  return word + ": " + text::head(mask.mask(cause), kDetailMaxChars);
}

AppError network_error_from_http(const HttpFailure& failure) {
  // The answer holds one word; why it failed (a certificate nobody trusts, a redirect loop) is
  // kept in the log.
  log::get(log::kNet)->warn("request failed: {}", describe_http_error(failure));
  return AppError::network(std::string(network_word(failure)));
}

}  // namespace qo::net
