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
#include <variant>

#include <boost/mp11/algorithm.hpp>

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

// What a text that names something on the disk or on the network may hold.
enum class NameKind {
  // A path, a file name, or an id that becomes one: no control character (no file name on the
  // system the program is made for holds one, and the system reads a name only up to a NUL),
  // apart from white space at either end, which the commands trim.
  Path,
  // An address handed whole to another program (the desktop's opener, npm): no control character
  // but the tab and line breaks that reading a URL drops. An address the program sends itself is
  // read as the URL standard reads it instead, and needs no check.
  Url,
};

// True when `text` holds a control character that a name of that kind cannot hold.
bool holds_control_characters(std::string_view text, NameKind kind);

// The names an argument holds: the argument itself (no members), or the text reached through a
// chain of members of the records inside it (optional records and texts: none, nothing to check;
// a list of texts: each of them).
template <class... Members>
struct NameCheck {
  NameKind kind;
  std::tuple<Members...> members;
};
template <class... Members>
constexpr NameCheck<Members...> path_text(Members... members) {
  return {NameKind::Path, {members...}};
}
template <class... Members>
constexpr NameCheck<Members...> url_text(Members... members) {
  return {NameKind::Url, {members...}};
}

// An argument read as `spec` says whose names are then checked: a name that holds a control
// character refuses the command with `InvalidInput` "{name} must not contain control characters"
// before its body runs, so no such name ever reaches the disk, another program or the network.
template <class Spec, class... Checks>
struct Checked {
  Spec spec;
  std::tuple<Checks...> checks;
  using value_type = typename Spec::value_type;
};
template <class Spec, class... Checks>
constexpr Checked<Spec, Checks...> checked(Spec spec, Checks... checks) {
  return {std::move(spec), {checks...}};
}
// A required text argument that is a path, and one that is an address.
constexpr auto path_arg(std::string_view name) {
  return checked(arg<std::string>(name), path_text());
}
constexpr auto url_arg(std::string_view name) {
  return checked(arg<std::string>(name), url_text());
}

// Why an argument was refused: the reader's text, answered as the shell's plain argument error, or
// an error of the command's own form (a name holding a control character).
using ArgumentRefusal = std::variant<std::string, AppError>;

// The refusals, as the page receives them (plain JSON strings).
std::string not_found_text(std::string_view command);  // "Command {} not found"
std::string missing_argument_text(std::string_view command, std::string_view key);
std::string invalid_argument_text(std::string_view command, std::string_view key,
                                  std::string_view reason);
// The refusal of an argument: the reader's text, or the error's rejection object. The reader quotes
// wrong values (a key sent in the wrong field among them): whoever answers masks the refusal's
// texts (the dispatcher of the secrets the program knows and the keys the arguments carry, the
// shell of the patterns).
InvokeReply argument_rejection(const ArgumentRefusal& refusal);
// The refusal of a name that holds a control character; `where` names the argument (and the
// members within it).
AppError control_characters_error(std::string_view where);

namespace detail {

// The JSON name of the member `pointer` of the record C.
template <class C, class F>
std::string_view member_name(F C::*pointer) {
  static_assert(boost::describe::has_describe_members<C>::value, "a record declared by QO_RECORD");
  std::string_view name;
  boost::mp11::mp_for_each<json::detail::members_of<C>>([&](auto member) {
    if constexpr (std::is_same_v<std::remove_cv_t<decltype(member.pointer)>, F C::*>) {
      if (member.pointer == pointer) name = member.name;
    }
  });
  return name;
}

// True when the text, or a text in the optional value or list, holds a control character that a
// name of that kind cannot hold.
template <class V>
bool holds_bad_name(const V& value, NameKind kind) {
  if constexpr (std::is_same_v<V, std::string>) {
    return holds_control_characters(value, kind);
  } else if constexpr (json::detail::is_optional<V>::value) {
    return value && holds_bad_name(*value, kind);
  } else {
    static_assert(json::detail::is_vector<V>::value,
                  "a name is a text, an optional text or a list of texts");
    for (const auto& element : value) {
      if (holds_bad_name(element, kind)) return true;
    }
    return false;
  }
}
// The same for the text reached from `value` through `member` and `rest`; `where` grows by the
// members' names.
template <class V, class M, class... Ms>
bool holds_bad_name(const V& value, NameKind kind, std::string& where, M member, Ms... rest) {
  if constexpr (json::detail::is_optional<V>::value) {
    return value && holds_bad_name(*value, kind, where, member, rest...);
  } else {
    where += '.';
    where += member_name(member);
    if constexpr (sizeof...(Ms) == 0) {
      return holds_bad_name(value.*member, kind);
    } else {
      return holds_bad_name(value.*member, kind, where, rest...);
    }
  }
}

template <class V, class... Members>
std::optional<ArgumentRefusal> check_names(std::string_view name, const V& value,
                                           const NameCheck<Members...>& check) {
  std::string where(name);
  const bool bad = std::apply(
      [&](auto... members) {
        if constexpr (sizeof...(members) == 0) {
          return holds_bad_name(value, check.kind);
        } else {
          return holds_bad_name(value, check.kind, where, members...);
        }
      },
      check.members);
  if (bad) return control_characters_error(where);
  return std::nullopt;
}

template <class V, class... Members>
std::optional<ArgumentRefusal> check_argument(std::string_view, std::string_view name,
                                              const V& value, const NameCheck<Members...>& check) {
  return check_names(name, value, check);
}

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
    return invalid_argument_text(command, spec.name, *reason);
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

template <class Spec, class... Checks>
std::optional<ArgumentRefusal> read_argument(std::string_view command, const json::Value& args,
                                             const Checked<Spec, Checks...>& spec,
                                             typename Spec::value_type& out) {
  if (auto error = read_argument(command, args, spec.spec, out)) return *error;
  std::optional<ArgumentRefusal> refusal;
  std::apply(
      [&](const auto&... check) {
        (
            [&] {
              if (!refusal) refusal = check_argument(command, spec.spec.name, out, check);
            }(),
            ...);
      },
      spec.checks);
  return refusal;
}

template <class... Specs, std::size_t... I>
std::optional<ArgumentRefusal> read_arguments(
    [[maybe_unused]] std::string_view command, [[maybe_unused]] const json::Value& args,
    [[maybe_unused]] std::tuple<typename Specs::value_type...>& out, std::index_sequence<I...>,
    const Specs&... specs) {
  std::optional<ArgumentRefusal> error;
  (
      [&] {
        if (!error) error = read_argument(command, args, specs, std::get<I>(out));
      }(),
      ...);
  return error;
}

}  // namespace detail

// Reads every argument of `command` into `out`, in declaration order; the first that cannot be
// read ends the reading and its refusal is the answer.
template <class... Specs>
std::optional<ArgumentRefusal> read_arguments(std::string_view command, const json::Value& args,
                                              std::tuple<typename Specs::value_type...>& out,
                                              const Specs&... specs) {
  return detail::read_arguments(command, args, out, std::index_sequence_for<Specs...>{}, specs...);
}

}  // namespace qo
