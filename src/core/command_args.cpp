#include "core/command_args.h"

#include <fmt/format.h>

#include "core/redact.h"
#include "core/secret_mask.h"
#include "core/text.h"

namespace qo {

std::string not_found_text(std::string_view command) {
  // A name far too long is quoted as its head, as every refusal quotes what it was given.
  return fmt::format("Command {} not found", text::head(command, text::kQuotedHeadChars));
}

std::string missing_argument_text(std::string_view command, std::string_view key) {
  return invalid_argument_text(command, key,
                               fmt::format("command {} missing required key {}", command, key));
}

std::string invalid_argument_text(std::string_view command, std::string_view key,
                                  std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string mask_api_keys(std::string text, const json::Value& argument) {
  if (argument.is_object()) {
    for (auto it = argument.begin(); it != argument.end(); ++it) {
      if (it.key() == "apiKey" && it->is_string()) {
        text = mask_secret_in_text(text, it->get_ref<const std::string&>());
      } else {
        text = mask_api_keys(std::move(text), *it);
      }
    }
  } else if (argument.is_array()) {
    for (const auto& element : argument) text = mask_api_keys(std::move(text), element);
  }
  return text;
}

bool holds_control_characters(std::string_view text, NameKind kind) {
  if (kind == NameKind::Path) text = text::trim_of(text, " \t\n\v\f\r");
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool dropped = kind == NameKind::Url && (c == '\t' || c == '\n' || c == '\r');
    if ((byte < 0x20 || byte == 0x7F) && !dropped) return true;
  }
  return false;
}

AppError control_characters_error(std::string_view where) {
  return AppError::invalid_input(fmt::format("{} must not contain control characters", where));
}

InvokeReply argument_rejection(const ArgumentRefusal& refusal) {
  if (const auto* error = std::get_if<AppError>(&refusal)) {
    return {false, to_invoke_rejection(*error).value};
  }
  // The reader quotes the offending value: a key sent in the wrong field must not come back.
  return {false, json::Value(redact(std::get<std::string>(refusal)))};
}

}  // namespace qo
