#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qo {

// Sends named events ("checks://progress", "install://output", "log://log", ...) from the back end
// to whoever shows them: the page in the window, or JSON lines in the headless driver.
// Implementations are thread-safe: work on any thread may emit.
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

// An emitter that drops everything; for code paths that run without a listener.
class NullEventEmitter final : public EventEmitter {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
};

// The answer to one invocation: the command's JSON value, or the rejection (an AppError's JSON
// object, or a plain JSON string for the dispatcher's own refusals).
struct InvokeReply {
  bool ok = true;
  nlohmann::ordered_json value;
};

// What the window (or the headless driver) hands each invocation to. `invoke` is called on the
// caller's (UI) thread; `reply` is called exactly once, on any thread.
class CommandHandler {
 public:
  virtual ~CommandHandler() = default;
  virtual void invoke(const std::string& name, const nlohmann::ordered_json& args,
                      std::function<void(InvokeReply)> reply) = 0;
};

}  // namespace qo
