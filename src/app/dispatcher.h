#pragma once

// The command dispatcher: finds a command of the page by its exact name, reads its arguments by
// their JSON names with the record reader, runs its body and answers the value or the rejection.
//
// A command is declared once, in the command table, with its name, its arguments and its body:
//
//   sync_command("validate_api_key", gateway::check_api_key, arg<std::string>("key")),
//   blocking_command("open_external", BlockingQueue::Desktop, open_external,
//                    arg<std::string>("url")),
//   async_command("plan_install", plan_install_body, arg<InstallTarget>("target"),
//                 optional_arg<std::string>("excludeRegistry")),
//
// A body takes its contexts first, then the command's arguments in declaration order:
// `R body(Contexts..., Args...)` for a synchronous one, `Task<R> body(Contexts..., Args...)` for an
// asynchronous one (its arguments by value: they live in the task), where R is a value,
// `Result<T>` or `Result<void>`. Each context is made from the application state by its type when
// the command starts: `AppState&` itself, or what `make_context(AppState&, std::type_identity<T>)`
// builds for T (app/contexts.h), so the table names a subsystem's own function. The value is
// answered as its JSON form (a `json::Value` as it is); an `AppError` as its rejection object.

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>

#include "app/app_state.h"
#include "app/blocking_queues.h"
#include "core/command_args.h"
#include "core/events.h"
#include "core/json_record.h"
#include "core/result.h"
#include "core/runtime.h"

namespace qo::app {

using Reply = std::function<void(InvokeReply)>;

// Where a command's body runs.
enum class Mode {
  // On the calling (UI) thread, answering before `invoke` returns.
  Sync,
  // Arguments and body in a task of its own on the shared runtime; `invoke` returns at once.
  Async,
  // Arguments on the calling thread, then the body on the blocking pool: a synchronous command
  // whose body waits for the desktop (the opener's verdict) or the disk and must not stall the
  // window. The bodies that touch the same thing still run one at a time, in the order the
  // requests arrived: each in the queue the command names (blocking_queues.h).
  Blocking,
};

// The answer of a body that threw: an `AppError::Other` naming the command; logged.
InvokeReply failure_reply(std::string_view command, const std::exception_ptr& failure);

// One entry of the command table.
struct Command {
  std::string_view name;
  Mode mode = Mode::Sync;
  // Reads the arguments, runs the body where the mode says and calls `reply` exactly once.
  std::function<void(const std::shared_ptr<AppState>&, const json::Value& args, Reply reply)> start;
  // The queue of a blocking command's body; not used in the other modes.
  BlockingQueue queue = BlockingQueue::Desktop;
};

namespace detail {

// The parameter types of a body: a function pointer or a (non-generic) callable object.
template <class F>
struct body_params : body_params<decltype(&F::operator())> {};
template <class R, class... Ps>
struct body_params<R (*)(Ps...)> {
  using type = std::tuple<Ps...>;
};
template <class C, class R, class... Ps>
struct body_params<R (C::*)(Ps...) const> {
  using type = std::tuple<Ps...>;
};
template <class C, class R, class... Ps>
struct body_params<R (C::*)(Ps...)> {
  using type = std::tuple<Ps...>;
};

// The value of a context parameter of type P, made from the state.
template <class P>
decltype(auto) context_for(AppState& state) {
  using T = std::remove_cvref_t<P>;
  if constexpr (std::is_same_v<T, AppState>) {
    return (state);
  } else {
    return make_context(state, std::type_identity<T>{});
  }
}

template <class Body, std::size_t... I, class... Args>
decltype(auto) call_with_contexts(const Body& body, AppState& state, std::index_sequence<I...>,
                                  Args&&... args) {
  using Params = typename body_params<Body>::type;
  return body(context_for<std::tuple_element_t<I, Params>>(state)..., std::forward<Args>(args)...);
}

// Calls the body with its contexts made from the state, then the arguments.
template <class Body, class... Args>
decltype(auto) call_body(const Body& body, AppState& state, Args&&... args) {
  constexpr std::size_t params = std::tuple_size_v<typename body_params<Body>::type>;
  static_assert(params >= sizeof...(Args), "a body takes its contexts, then its arguments");
  return call_with_contexts(body, state, std::make_index_sequence<params - sizeof...(Args)>{},
                            std::forward<Args>(args)...);
}

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};

template <class T>
InvokeReply to_reply(T&& outcome) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, Result<void>>) {
    if (!outcome.ok()) return {false, to_invoke_rejection(outcome.error()).value};
    return {true, nullptr};
  } else if constexpr (is_result<V>::value) {
    if (!outcome.ok()) return {false, to_invoke_rejection(outcome.error()).value};
    return to_reply(std::move(outcome).value());
  } else if constexpr (std::is_same_v<V, json::Value>) {
    return {true, std::forward<T>(outcome)};
  } else {
    return {true, json::write(outcome)};
  }
}

// Calls the body and turns what it gives into the answer; a body without a value answers null.
template <class Call>
InvokeReply call_to_reply(Call&& call) {
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    return {true, nullptr};
  } else {
    return to_reply(call());
  }
}

// Calls the body with the arguments read and answers what it gives, or the failure it threw.
template <class Body, class Values>
InvokeReply run_body(AppState& state, std::string_view name, const Body& body, Values& values) {
  try {
    return call_to_reply([&] {
      return std::apply([&](auto&... v) { return call_body(body, state, std::move(v)...); },
                        values);
    });
  } catch (...) {
    return failure_reply(name, std::current_exception());
  }
}

template <class Body, class... Specs>
InvokeReply run_now(AppState& state, std::string_view name, const json::Value& args,
                    const Body& body, const Specs&... specs) {
  std::tuple<typename Specs::value_type...> values;
  if (auto error = read_arguments(name, args, values, specs...)) {
    return argument_rejection(*error);
  }
  return run_body(state, name, body, values);
}

template <class Body, class... Specs>
Task<void> run_task(std::shared_ptr<AppState> state, std::string_view name, json::Value args,
                    Reply reply, Body body, Specs... specs) {
  std::tuple<typename Specs::value_type...> values;
  if (auto error = read_arguments(name, args, values, specs...)) {
    reply(argument_rejection(*error));
    co_return;
  }
  auto start = [&] {
    return std::apply([&](auto&... v) { return call_body(body, *state, std::move(v)...); }, values);
  };
  using Outcome = typename decltype(start())::value_type;
  InvokeReply answer;
  try {
    if constexpr (std::is_void_v<Outcome>) {
      co_await start();
      answer = {true, nullptr};
    } else {
      Outcome outcome = co_await start();
      answer = to_reply(std::move(outcome));
    }
  } catch (...) {
    answer = failure_reply(name, std::current_exception());
  }
  reply(std::move(answer));
}

}  // namespace detail

template <class Body, class... Specs>
Command sync_command(std::string_view name, Body body, Specs... specs) {
  return {name, Mode::Sync,
          [name, body, specs...](const std::shared_ptr<AppState>& state, const json::Value& args,
                                 Reply reply) {
            reply(detail::run_now(*state, name, args, body, specs...));
          }};
}

template <class Body, class... Specs>
Command async_command(std::string_view name, Body body, Specs... specs) {
  return {name, Mode::Async,
          [name, body, specs...](const std::shared_ptr<AppState>& state, const json::Value& args,
                                 Reply reply) {
            state->runtime().spawn(
                detail::run_task(state, name, args, std::move(reply), body, specs...));
          }};
}

template <class Body, class... Specs>
Command blocking_command(std::string_view name, BlockingQueue queue, Body body, Specs... specs) {
  return {name, Mode::Blocking,
          [name, queue, body, specs...](const std::shared_ptr<AppState>& state,
                                        const json::Value& args, Reply reply) {
            using Values = std::tuple<typename Specs::value_type...>;
            auto values = std::make_shared<Values>();
            if (auto error = read_arguments(name, args, *values, specs...)) {
              return reply(argument_rejection(*error));
            }
            // The answer goes out within the turn, so those of one queue leave in their order.
            const QueuePlace place = state->blocking_queues.arrive(queue);
            boost::asio::post(state->blocking_queues.executor(queue),
                              [state, name, body, values, place, reply = std::move(reply)] {
                                state->blocking_queues.in_turn(place, [&] {
                                  reply(detail::run_body(*state, name, body, *values));
                                });
                              });
          },
          queue};
}

// Routes every command of the page. Names are matched exactly, byte for byte; a name that is not
// in the table is refused with "Command {} not found". Every refusal's texts, that one's too, pass
// the mask as they leave: what the program has learned (the state's `secrets`) and the API keys
// the arguments carry. An answer's value is the command's to mask: its texts are masked where the
// command makes them, its values (a template, an address, a plan the page sends back) never are.
//
// While the program reads what the machine stores (at the start, or config.toml again once it
// changed: app/machine_reading.h), a command waits for the reading, in the order the commands
// arrived, and runs on the thread that ends it; `invoke` returns at once meanwhile, and a
// synchronous command answers from there. config.toml is looked at again when a command ends: an
// answer waits for the reading of a file changed while the command ran, in the same order.
class Dispatcher final : public CommandHandler {
 public:
  Dispatcher(std::shared_ptr<AppState> state, const std::vector<Command>& table);

  void invoke(const std::string& name, const nlohmann::ordered_json& args,
              std::function<void(InvokeReply)> reply) override;

  const Command* find(std::string_view name) const;
  const std::shared_ptr<AppState>& state() const { return state_; }

 private:
  // Runs `command` (none: a name not in the table) with its refusals masked.
  static void start(const std::shared_ptr<AppState>& state, const Command* command,
                    std::string_view name, const json::Value& args,
                    std::function<void(InvokeReply)> reply);

  std::shared_ptr<AppState> state_;
  std::map<std::string, const Command*, std::less<>> commands_;
};

}  // namespace qo::app
