#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/enum_names.h"

namespace qo {

// The one error type of the back end. Every operation that can fail answers its value or an
// AppError; every command answers its value or the rejection object of `to_json`.
class AppError {
 public:
  enum class Kind {
    Config,
    Io,
    CommandNotFound,
    CommandFailed,
    CommandTimeout,
    Network,
    Http,
    HashMismatch,
    InvalidInput,
    Unsupported,
    JobNotFound,
    Serde,
    Other,
  };

  static AppError config(std::string text);
  // An operating-system i/o error; its text is the system's own description.
  static AppError io(std::error_code ec);
  // An i/o error that carries its own description (no operating-system code behind it).
  static AppError io_message(std::string text, std::error_code ec = {});
  static AppError command_not_found(std::string program);
  static AppError command_failed(std::string program, std::optional<int32_t> code,
                                 std::string stderr_tail);
  static AppError command_timeout(std::string program, uint64_t timeout_ms);
  static AppError network(std::string text);
  static AppError http(uint16_t status, std::string url);
  static AppError hash_mismatch(std::string expected, std::string actual);
  static AppError invalid_input(std::string text);
  static AppError unsupported(std::string text);
  // An id longer than `text::kQuotedHeadChars` characters is kept as its head.
  static AppError job_not_found(std::string job_id);
  static AppError serde(std::string text);
  static AppError other(std::string text);

  Kind kind() const { return kind_; }
  // The code word of the JSON form ("config", "io", ...): the kind's JSON name.
  std::string_view code() const;
  // The display text.
  std::string message() const;
  // The params of the JSON form, keys in ascending order, values always strings.
  std::map<std::string, std::string> params() const;
  // {"code", "message", "params"} in this order.
  nlohmann::ordered_json to_json() const;
  // The debug form: the variant name with its fields by name. Never used in answers or logs.
  std::string debug() const;

  // The text of the variants that carry one (Config, Io, Network, InvalidInput, Unsupported,
  // Serde, Other), the program of the command variants, the job id of JobNotFound.
  const std::string& text() const { return text_; }
  const std::error_code& io_code() const { return io_code_; }
  std::optional<int32_t> exit_code() const { return exit_code_; }
  const std::string& stderr_tail() const { return detail_; }
  uint64_t timeout_ms() const { return number_; }
  uint16_t status() const { return static_cast<uint16_t>(number_); }
  const std::string& url() const { return detail_; }
  const std::string& expected() const { return text_; }
  const std::string& actual() const { return detail_; }

 private:
  AppError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  std::string detail_;
  std::optional<int32_t> exit_code_;
  uint64_t number_ = 0;
  std::error_code io_code_;
};

QO_ENUM(AppError::Kind, (Config, "config"), (Io, "io"), (CommandNotFound, "command_not_found"),
        (CommandFailed, "command_failed"), (CommandTimeout, "command_timeout"),
        (Network, "network"), (Http, "http"), (HashMismatch, "hash_mismatch"),
        (InvalidInput, "invalid_input"), (Unsupported, "unsupported"),
        (JobNotFound, "job_not_found"), (Serde, "serde"), (Other, "other"))

// Errors convert from an operating-system error code, as i/o errors.
inline AppError io_error(std::error_code ec) {
  return AppError::io(ec);
}

// A command's answer for the shell: the value, or the rejection (the error's JSON form, or a JSON
// string holding the text of a failure to build it).
struct InvokeAnswer {
  bool ok;
  nlohmann::ordered_json value;
};
InvokeAnswer to_invoke_rejection(const AppError& error);

}  // namespace qo
