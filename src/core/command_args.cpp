/*
 * Words the refusals of commands and arguments, and finds the control characters that make a name
 * unacceptable. A refusal stays a text or an AppError until argument_rejection turns it into the
 * reply.
 */
#include "core/command_args.h"

#include <fmt/format.h>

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

bool holds_control_characters(std::string_view text, NameKind kind) {
  // Only the ends are forgiven: "\tdocs\n" passes as a path, "do\ncs" does not.
  if (kind == NameKind::Path) text = text::trim_of(text, " \t\n\v\f\r");
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    const bool dropped = kind == NameKind::Url && (c == '\t' || c == '\n' || c == '\r');
    if ((byte < 0x20 || byte == 0x7F) && !dropped) return true;
  }
  return false;
}

AppError control_characters_error(std::string_view where) {
  return AppError::invalid_input(fmt::format("{} must not contain control characters", where));
}

// An AppError is sent as its rejection object, a plain text as a JSON string.
InvokeReply argument_rejection(const ArgumentRefusal& refusal) {
  if (const auto* error = std::get_if<AppError>(&refusal)) {
    return {false, to_invoke_rejection(*error).value};
  }
  return {false, json::Value(std::get<std::string>(refusal))};
}

}  // namespace qo
