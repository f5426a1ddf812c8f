/*
 * Turns input lines into requests, and replies or events into output lines. Parsing hands back bad
 * input as an error beside an id, so the caller can still answer it. Lines sent through one writer
 * share its mutex, which keeps them whole.
 */
#include "app/json_lines.h"

namespace qo::app {

void JsonLineWriter::write(const json::Value& line) {
  std::string text = json::dump(line);
  text.push_back('\n');
  // The newline is already in the text, so one locked write covers the whole line.
  std::lock_guard lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

void JsonLineEmitter::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  json::Value line = json::Value::object();
  line["event"] = std::string(event);
  line["payload"] = payload;
  out_.write(line);
}

RequestLine parse_request(std::string_view line, std::uint64_t sequence) {
  auto parsed = json::parse(line);
  if (!parsed.ok()) return {nullptr, AppError::invalid_input(parsed.error().message())};
  const json::Value& request = *parsed;
  if (!request.is_object()) return {nullptr, AppError::invalid_input("a request is a JSON object")};
  const auto id = request.find("id");
  const auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) {
    return {id != request.end() ? *id : json::Value(nullptr),
            AppError::invalid_input("a request names its command in \"cmd\"")};
  }
  const auto args = request.find("args");
  // With sequence 3, a request without "id" gets 3, while an explicit null id is kept as null.
  return {id != request.end() ? *id : json::Value(sequence),
          InvokeRequest{
              .cmd = cmd->get<std::string>(),
              .args = args != request.end() && args->is_object() ? *args : json::Value::object()}};
}

json::Value answer_line(const json::Value& id, const InvokeReply& reply) {
  json::Value line = json::Value::object();
  line["id"] = id;
  line["ok"] = reply.ok;
  line[reply.ok ? "value" : "error"] = reply.value;
  return line;
}

}  // namespace qo::app
