#pragma once

// The line protocol of the headless driver: one JSON request per input line, one JSON line per
// answer and per event on the output.
//
//   in:  {"id": 1, "cmd": "open_external", "args": {"url": "https://example.com/"}}
//   out: {"id":1,"ok":true,"value":null}
//        {"id":2,"ok":false,"error":{"code":"invalid_input","message":"…","params":{}}}
//        {"event":"checks://progress","payload":{…}}

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "core/events.h"
#include "core/json_record.h"
#include "core/result.h"

namespace qo::app {

// Writes whole lines to `out` from any thread, each flushed at once.
class JsonLineWriter {
 public:
  explicit JsonLineWriter(std::FILE* out) : out_(out) {}
  void write(const json::Value& line);

 private:
  std::mutex mutex_;
  std::FILE* out_;
};

// Events as {"event": name, "payload": payload} lines.
class JsonLineEmitter final : public EventEmitter {
 public:
  explicit JsonLineEmitter(JsonLineWriter& out) : out_(out) {}
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;

 private:
  JsonLineWriter& out_;
};

struct InvokeRequest {
  std::string cmd;
  // Always an object (absent or not an object: empty), as the window hands it on.
  json::Value args;
};

struct RequestLine {
  // Echoed in the answer: the line's own "id". A request that names none gets its sequence
  // number; a line that is no request gets null, which no request's answer can carry by chance.
  json::Value id;
  // AppError::invalid_input when the line is not an object with a text "cmd".
  Result<InvokeRequest> request;
};

// One input line.
RequestLine parse_request(std::string_view line, std::uint64_t sequence);

// The answer line of a request.
json::Value answer_line(const json::Value& id, const InvokeReply& reply);

}  // namespace qo::app
