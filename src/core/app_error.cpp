/*
 * Builds errors of one type from a kind and a few shared slots, and renders them as display text,
 * as JSON for a command's answer, or as debug text. The factories decide what text_, detail_ and
 * number_ hold for a kind; message(), params() and debug() switch on that kind to read them back,
 * so a factory and its readers have to change together. to_json() combines code(), message() and
 * params(), and to_invoke_rejection() wraps the result as a failed answer.
 */
#include "core/app_error.h"

#include <fmt/format.h>

#include "core/text.h"

namespace qo {

AppError AppError::config(std::string text) {
  return AppError(Kind::Config, std::move(text));
}

AppError AppError::io(std::error_code ec) {
  std::string text = ec.message();
  // The number is added only for these two categories, whose values are system or errno codes;
  // ENOENT on Linux reads "No such file or directory (os error 2)". Other categories keep their
  // message alone.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    text = fmt::format("{} (os error {})", ec.message(), ec.value());
  }
  AppError e(Kind::Io, std::move(text));
  e.io_code_ = ec;
  return e;
}

AppError AppError::io_message(std::string text, std::error_code ec) {
  AppError e(Kind::Io, std::move(text));
  // The code is kept for io_code() only; the message shows the given text with no number after it.
  e.io_code_ = ec;
  return e;
}

AppError AppError::command_not_found(std::string program) {
  return AppError(Kind::CommandNotFound, std::move(program));
}

AppError AppError::command_failed(std::string program, std::optional<int32_t> code,
                                  std::string stderr_tail) {
  // The program goes to text_ and the error output to detail_, the slots message() and
  // stderr_tail() read.
  AppError e(Kind::CommandFailed, std::move(program));
  e.exit_code_ = code;
  e.detail_ = std::move(stderr_tail);
  return e;
}

AppError AppError::command_timeout(std::string program, uint64_t timeout_ms) {
  AppError e(Kind::CommandTimeout, std::move(program));
  e.number_ = timeout_ms;
  return e;
}

AppError AppError::network(std::string text) {
  return AppError(Kind::Network, std::move(text));
}

AppError AppError::http(uint16_t status, std::string url) {
  // text_ stays empty for this kind. The status fits number_ and narrows back without loss in
  // status(), as it began as 16 bits.
  AppError e(Kind::Http, "");
  e.number_ = status;
  e.detail_ = std::move(url);
  return e;
}

AppError AppError::hash_mismatch(std::string expected, std::string actual) {
  // Expected goes in text_ and actual in detail_; swapping them would reverse the message and both
  // accessors.
  AppError e(Kind::HashMismatch, std::move(expected));
  e.detail_ = std::move(actual);
  return e;
}

AppError AppError::invalid_input(std::string text) {
  return AppError(Kind::InvalidInput, std::move(text));
}
AppError AppError::unsupported(std::string text) {
  return AppError(Kind::Unsupported, std::move(text));
}
AppError AppError::job_not_found(std::string job_id) {
  // The id comes from the page: one far longer than any job's is shown by its head.
  return AppError(Kind::JobNotFound, text::head(job_id, text::kQuotedHeadChars));
}
AppError AppError::serde(std::string text) {
  return AppError(Kind::Serde, std::move(text));
}
AppError AppError::other(std::string text) {
  return AppError(Kind::Other, std::move(text));
}

std::string_view AppError::code() const {
  // The word comes from the QO_ENUM table in the header, so a new kind needs its entry there.
  return json::enum_name(kind_);
}

namespace {
// The exit code as an optional value is written: Some(1), or None.
std::string optional_code_text(std::optional<int32_t> code) {
  return code ? fmt::format("Some({})", *code) : std::string("None");
}
}  // namespace

std::string AppError::message() const {
  switch (kind_) {
    case Kind::Config: return "configuration error: " + text_;
    case Kind::Io: return "io error: " + text_;
    case Kind::CommandNotFound: return fmt::format("command `{}` not found", text_);
    case Kind::CommandFailed:
      // With program "npm", code 1 and tail "x" this reads: command `npm` failed with exit code
      // Some(1): x.
      return fmt::format("command `{}` failed with exit code {}: {}", text_,
                         optional_code_text(exit_code_), detail_);
    case Kind::CommandTimeout:
      return fmt::format("command `{}` timed out after {} ms", text_, number_);
    case Kind::Network: return "network error: " + text_;
    case Kind::Http: return fmt::format("http {} from {}", number_, detail_);
    case Kind::HashMismatch:
      return fmt::format("hash mismatch: expected {}, got {}", text_, detail_);
    case Kind::InvalidInput: return "invalid input: " + text_;
    case Kind::Unsupported: return "not supported on this platform: " + text_;
    case Kind::JobNotFound: return fmt::format("job {} not found", text_);
    case Kind::Serde: return "serialization error: " + text_;
    case Kind::Other: return text_;
  }
  // The switch has no default, so a compiler can warn about a kind left out; this return serves
  // only a value outside the enumerators.
  return text_;
}

std::map<std::string, std::string> AppError::params() const {
  std::map<std::string, std::string> p;
  switch (kind_) {
    case Kind::CommandNotFound: p["program"] = text_; break;
    case Kind::CommandFailed:
      p["program"] = text_;
      // An absent exit code leaves the key out, where message() writes "None". The error output is
      // not a param either; it appears only in the message.
      if (exit_code_) p["code"] = std::to_string(*exit_code_);
      break;
    case Kind::CommandTimeout:
      p["program"] = text_;
      p["timeoutMs"] = std::to_string(number_);
      break;
    case Kind::Http:
      p["status"] = std::to_string(number_);
      p["url"] = detail_;
      break;
    case Kind::Unsupported: p["reason"] = text_; break;
    // The remaining kinds give an empty map, HashMismatch and JobNotFound included; their details
    // are found only in the message.
    default: break;
  }
  return p;
}

nlohmann::ordered_json AppError::to_json() const {
  // Made an object explicitly, so an error without params gives {} and not null.
  nlohmann::ordered_json params_json = nlohmann::ordered_json::object();
  for (const auto& [k, v] : params()) params_json[k] = v;
  // ordered_json keeps insertion order, so the order of these assignments is the order of the keys
  // in the answer.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["code"] = std::string(code());
  out["message"] = message();
  out["params"] = std::move(params_json);
  return out;
}

std::string AppError::debug() const {
  auto quoted = [](const std::string& s) {
    // Dumping as JSON adds the quotes and escapes line breaks. The replace handler swaps invalid
    // UTF-8 for a replacement character, where the default would throw.
    return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  switch (kind_) {
    case Kind::Config: return fmt::format("Config({})", quoted(text_));
    case Kind::Io: return fmt::format("Io({})", quoted(text_));
    case Kind::CommandNotFound:
      return fmt::format("CommandNotFound {{ program: {} }}", quoted(text_));
    case Kind::CommandFailed:
      // Doubled braces are fmt's escape for a literal brace.
      return fmt::format("CommandFailed {{ program: {}, code: {}, stderr_tail: {} }}",
                         quoted(text_), optional_code_text(exit_code_), quoted(detail_));
    case Kind::CommandTimeout:
      return fmt::format("CommandTimeout {{ program: {}, timeout_ms: {} }}", quoted(text_),
                         number_);
    case Kind::Network: return fmt::format("Network({})", quoted(text_));
    case Kind::Http: return fmt::format("Http {{ status: {}, url: {} }}", number_, quoted(detail_));
    case Kind::HashMismatch:
      return fmt::format("HashMismatch {{ expected: {}, actual: {} }}", quoted(text_),
                         quoted(detail_));
    case Kind::InvalidInput: return fmt::format("InvalidInput({})", quoted(text_));
    case Kind::Unsupported: return fmt::format("Unsupported({})", quoted(text_));
    case Kind::JobNotFound: return fmt::format("JobNotFound({})", quoted(text_));
    case Kind::Serde: return fmt::format("Serde({})", quoted(text_));
    case Kind::Other: return fmt::format("Other({})", quoted(text_));
  }
  return text_;
}

InvokeAnswer to_invoke_rejection(const AppError& error) {
  try {
    return {false, error.to_json()};
  } catch (const std::exception& e) {
    // The value is then a plain string and not an object, but ok is still false, so the caller
    // gets a rejection either way.
    return {false, nlohmann::ordered_json(std::string(e.what()))};
  }
}

}  // namespace qo
