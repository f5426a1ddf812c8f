#include "core/command_args.h"

#include <fmt/format.h>

#include "core/redact.h"
#include "core/secret_mask.h"

namespace qo {

std::string not_found_text(std::string_view command) {
  return fmt::format("Command {} not found", command);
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

InvokeReply argument_rejection(const std::string& text) {
  // The reader quotes the offending value: a key sent in the wrong field must not come back.
  return {false, json::Value(redact(text))};
}

}  // namespace qo
