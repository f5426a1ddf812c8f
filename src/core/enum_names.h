#pragma once

// The names of an enumeration, declared once beside it:
//
//   enum class ToolKind { Codex, ClaudeCode };
//   QO_ENUM(ToolKind, (Codex, "codex"), (ClaudeCode, "claude-code"))
//
// Each enumerator gets its JSON name (what answers, events and stored files hold) and keeps its
// identifier ("ClaudeCode"), which log lines and debug texts use. Every mapping from a value to a
// name comes from here; nothing else lists an enumeration's names.
//
// The macro goes at namespace scope, in the namespace of the type (for an enumeration nested in a
// class, the class's namespace), after its definition. QO_DEFINE_ENUM declares a scoped
// enumeration and its names in one go, for lists that must never go out of step:
//
//   QO_DEFINE_ENUM(CheckId, (Os, "os"), (WindowsTerminal, "windows_terminal"))

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/describe/enum.hpp>
#include <boost/describe/enumerators.hpp>
#include <boost/mp11/algorithm.hpp>
#include <boost/preprocessor/seq/enum.hpp>
#include <boost/preprocessor/seq/for_each.hpp>
#include <boost/preprocessor/seq/transform.hpp>
#include <boost/preprocessor/tuple/elem.hpp>
#include <boost/preprocessor/variadic/size.hpp>
#include <boost/preprocessor/variadic/to_seq.hpp>

namespace qo {

// An enumeration whose enumerators are described (QO_ENUM describes them).
template <class E>
concept DescribedEnum = std::is_enum_v<E> && boost::describe::has_describe_enumerators<E>::value;

// The identifier of an enumerator as written in the source ("NetworkGateway"); "" for a value that
// is not a described enumerator.
template <DescribedEnum E>
std::string_view enum_identifier(E value) {
  std::string_view out;
  boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto d) {
    if (out.empty() && d.value == value) out = d.name;
  });
  return out;
}

// Every enumerator, in the order of its QO_ENUM line.
template <DescribedEnum E>
constexpr auto enum_values() {
  return []<template <class...> class List, class... D>(List<D...>) {
    return std::array<E, sizeof...(D)>{D::value...};
  }(boost::describe::describe_enumerators<E>{});
}

namespace json {

// An enumeration with JSON names (declared with QO_ENUM).
template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(const E* p) {
  qo_enum_table(p);
};

// The (value, JSON name) pairs in the order of the QO_ENUM line.
template <NamedEnum E>
const auto& enum_table() {
  return qo_enum_table(static_cast<const E*>(nullptr));
}

// The JSON names in the order of the QO_ENUM line.
template <NamedEnum E>
const auto& enum_names() {
  static const auto names = [] {
    const auto& table = enum_table<E>();
    std::array<std::string_view, std::tuple_size_v<std::decay_t<decltype(table)>>> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = table[i].second;
    return out;
  }();
  return names;
}

// The JSON name of an enumeration value ("" for a value outside the table).
template <NamedEnum E>
std::string_view enum_name(E value) {
  for (const auto& [v, text] : enum_table<E>()) {
    if (v == value) return text;
  }
  return {};
}

// The value with exactly this JSON name.
template <NamedEnum E>
std::optional<E> parse_enum(std::string_view name) {
  for (const auto& [v, text] : enum_table<E>()) {
    if (text == name) return v;
  }
  return std::nullopt;
}

}  // namespace json
}  // namespace qo

#define QO_DETAIL_ENUM_ENTRY(r, Type, entry)                                \
  std::pair<Type, std::string_view>{Type::BOOST_PP_TUPLE_ELEM(2, 0, entry), \
                                    BOOST_PP_TUPLE_ELEM(2, 1, entry)},

#define QO_DETAIL_ENUM_IDENTIFIER(s, data, entry) BOOST_PP_TUPLE_ELEM(2, 0, entry)

#define QO_DETAIL_ENUM_IDENTIFIERS(...) \
  BOOST_PP_SEQ_ENUM(                    \
      BOOST_PP_SEQ_TRANSFORM(QO_DETAIL_ENUM_IDENTIFIER, _, BOOST_PP_VARIADIC_TO_SEQ(__VA_ARGS__)))

// Expands the identifier list before Boost.Describe counts its arguments.
#define QO_DETAIL_DESCRIBE_ENUM(Type, ...) BOOST_DESCRIBE_ENUM(Type, __VA_ARGS__)

#define QO_ENUM(Type, ...)                                                       \
  QO_DETAIL_DESCRIBE_ENUM(Type, QO_DETAIL_ENUM_IDENTIFIERS(__VA_ARGS__))         \
  [[maybe_unused]] inline const std::array<std::pair<Type, std::string_view>,    \
                                           BOOST_PP_VARIADIC_SIZE(__VA_ARGS__)>& \
  qo_enum_table(const Type*) {                                                   \
    static constexpr std::array<std::pair<Type, std::string_view>,               \
                                BOOST_PP_VARIADIC_SIZE(__VA_ARGS__)>             \
        table{{BOOST_PP_SEQ_FOR_EACH(QO_DETAIL_ENUM_ENTRY, Type,                 \
                                     BOOST_PP_VARIADIC_TO_SEQ(__VA_ARGS__))}};   \
    return table;                                                                \
  }

#define QO_DEFINE_ENUM(Type, ...)                              \
  enum class Type { QO_DETAIL_ENUM_IDENTIFIERS(__VA_ARGS__) }; \
  QO_ENUM(Type, __VA_ARGS__)
