#pragma once

// Reading an invocation's arguments by their JSON names with the record reader, and the refusals
// the page receives when a name or an argument is wrong. The command dispatcher and the shell's
// own operations read their arguments here, so both answer with the same texts.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/events.h"
#include "core/json_record.h"

namespace qo {

// A required argument `name` of type T, and an optional one (absent or null: none). `order` is
// how the objects inside it are read: the records the page sends back are read in key order.
template <class T>
struct Required {
  std::string_view name;
  json::MemberOrder order = json::MemberOrder::Document;
  using value_type = T;
};
template <class T>
struct Optional {
  std::string_view name;
  json::MemberOrder order = json::MemberOrder::Document;
  using value_type = std::optional<T>;
};
// An optional argument that stands for `fallback` when absent or null.
template <class T>
struct Defaulted {
  std::string_view name;
  T fallback;
  json::MemberOrder order = json::MemberOrder::Document;
  using value_type = T;
};
template <class T>
constexpr Required<T> arg(std::string_view name,
                          json::MemberOrder order = json::MemberOrder::Document) {
  return {name, order};
}
template <class T>
constexpr Optional<T> optional_arg(std::string_view name,
                                   json::MemberOrder order = json::MemberOrder::Document) {
  return {name, order};
}
template <class T>
constexpr Defaulted<T> optional_arg(std::string_view name, T fallback,
                                    json::MemberOrder order = json::MemberOrder::Document) {
  return {name, std::move(fallback), order};
}

// The refusals, as the page receives them (plain JSON strings).
std::string not_found_text(std::string_view command);  // "Command {} not found"
std::string missing_argument_text(std::string_view command, std::string_view key);
std::string invalid_argument_text(std::string_view command, std::string_view key,
                                  std::string_view reason);
// The reader's text with every API key the argument carries (a member "apiKey" at any depth)
// masked: the reader quotes wrong values, and such a key need not have a prefix `redact` knows.
std::string mask_api_keys(std::string text, const json::Value& argument);
// The refusal of an argument: the text with any secret it quotes masked.
InvokeReply argument_rejection(const std::string& text);

namespace detail {

template <class Spec>
std::optional<std::string> read_argument(std::string_view command, const json::Value& args,
                                         const Spec& spec, typename Spec::value_type& out) {
  const auto found = args.is_object() ? args.find(std::string(spec.name)) : args.end();
  const bool absent = found == args.end();
  if constexpr (std::is_same_v<Spec, Required<typename Spec::value_type>>) {
    if (absent) return missing_argument_text(command, spec.name);
  } else {
    if (absent || found->is_null()) {
      out.reset();
      return std::nullopt;
    }
  }
  if (auto reason = json::read_text(*found, out, spec.order)) {
    return invalid_argument_text(command, spec.name, mask_api_keys(*reason, *found));
  }
  return std::nullopt;
}

template <class T>
std::optional<std::string> read_argument(std::string_view command, const json::Value& args,
                                         const Defaulted<T>& spec, T& out) {
  std::optional<T> given;
  if (auto error = read_argument(command, args, Optional<T>{spec.name, spec.order}, given)) {
    return error;
  }
  out = given ? std::move(*given) : spec.fallback;
  return std::nullopt;
}

template <class... Specs, std::size_t... I>
std::optional<std::string> read_arguments(
    [[maybe_unused]] std::string_view command, [[maybe_unused]] const json::Value& args,
    [[maybe_unused]] std::tuple<typename Specs::value_type...>& out, std::index_sequence<I...>,
    const Specs&... specs) {
  std::optional<std::string> error;
  (
      [&] {
        if (!error) error = read_argument(command, args, specs, std::get<I>(out));
      }(),
      ...);
  return error;
}

}  // namespace detail

// Reads every argument of `command` into `out`, in declaration order; the first that cannot be
// read ends the reading and its refusal text is the answer.
template <class... Specs>
std::optional<std::string> read_arguments(std::string_view command, const json::Value& args,
                                          std::tuple<typename Specs::value_type...>& out,
                                          const Specs&... specs) {
  return detail::read_arguments(command, args, out, std::index_sequence_for<Specs...>{}, specs...);
}

}  // namespace qo
