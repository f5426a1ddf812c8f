#pragma once

// The one JSON mapper of the program. Every record, enumeration and tagged union declares itself
// once (QO_RECORD, QO_ENUM, QO_TAGGED) and is read and written here with the same rules and the
// same error texts, so settings, command arguments and answers all behave alike.
//
//   struct MirrorEntry { std::string id; std::string url; std::string downloadPage; };
//   QO_RECORD(MirrorEntry, id, url, downloadPage)
//   QO_RECORD_DEFAULTS(MirrorEntry, downloadPage)
//
//   enum class ToolKind { Codex, ClaudeCode };
//   QO_ENUM(ToolKind, (Codex, "codex"), (ClaudeCode, "claude-code"))
//
//   struct OpenUrl { std::string url; std::string labelCode; };
//   QO_RECORD(OpenUrl, url, labelCode)
//   struct Rerun {};
//   QO_RECORD(Rerun)
//   using FixAction = std::variant<OpenUrl, Rerun>;
//   QO_TAGGED(FixAction, "kind", (OpenUrl, "open_url"), (Rerun, "rerun"))
//
// The macros go at namespace scope, in the namespace of the type, after its definition. QO_ENUM and
// the enumeration names come from core/enum_names.h; the document type, parser and error texts
// from core/json_value.h; the reading and writing machinery lives in core/json_record_detail.h.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/describe/class.hpp>
#include <boost/preprocessor/seq/for_each.hpp>
#include <boost/preprocessor/seq/for_each_i.hpp>
#include <boost/preprocessor/stringize.hpp>
#include <boost/preprocessor/tuple/elem.hpp>
#include <boost/preprocessor/variadic/size.hpp>
#include <boost/preprocessor/variadic/to_seq.hpp>

#include "core/enum_names.h"
#include "core/json_record_detail.h"
#include "core/json_value.h"
#include "core/result.h"

namespace qo::json {

// ---------------------------------------------------------------------------------------------
// Reading and writing records.
// ---------------------------------------------------------------------------------------------

// Reads `value` into `out`; on failure answers the reader's text and leaves `out` unchanged.
template <class T>
std::optional<std::string> read_text(const Value& value, T& out,
                                     MemberOrder order = MemberOrder::Document) {
  T tmp{};
  if (auto err = detail::read_into(value, tmp, detail::ReadContext{.order = order})) return err;
  out = std::move(tmp);
  return std::nullopt;
}

// The value read as T, or AppError::serde with the reader's text.
template <class T>
Result<T> read(const Value& value, MemberOrder order = MemberOrder::Document) {
  T out{};
  if (auto err = detail::read_into(value, out, detail::ReadContext{.order = order})) {
    return AppError::serde(std::move(*err));
  }
  return out;
}

// The value of a document read from a file or a server as T, in document order, or AppError::serde
// whose text quotes nothing the document holds: the document may hold a secret no mask knows yet
// (a password typed into the wrong field). An error about an offending value names its kind and
// the member where it stands ("invalid type: string, expected u64 at member
// `mirrors.probeTimeoutMs`"), a name that is no variant is not repeated; the other errors read as
// `read`'s.
template <class T>
Result<T> read_document(const Value& value) {
  T out{};
  detail::ErrorPlace place;
  if (auto err = detail::read_into(value, out, detail::ReadContext{.place = &place})) {
    return AppError::serde(detail::placed_error(std::move(*err), place));
  }
  return out;
}

// The JSON form: members in field order, every field present, none as null, maps of texts with
// their keys in ascending order, enumerations as their names, tagged unions tag first.
template <class T>
Value write(const T& value) {
  return detail::write_value(value);
}

}  // namespace qo::json

// ---------------------------------------------------------------------------------------------
// Declaration macros.
// ---------------------------------------------------------------------------------------------

#define QO_RECORD(Type, ...)                                                       \
  BOOST_DESCRIBE_STRUCT(Type, (), (__VA_ARGS__))                                   \
  [[maybe_unused]] inline constexpr std::string_view qo_record_name(const Type*) { \
    return #Type;                                                                  \
  }

#define QO_DETAIL_DEFAULT_FIELD(r, Type, field)             \
  static_assert(sizeof(&Type::field) > 0, "no such field"); \
  if (qo_field == BOOST_PP_STRINGIZE(field)) return true;

#define QO_RECORD_DEFAULTS(Type, ...)                                                           \
  [[maybe_unused]] inline bool qo_record_has_default(const Type*, std::string_view qo_field) {  \
    BOOST_PP_SEQ_FOR_EACH(QO_DETAIL_DEFAULT_FIELD, Type, BOOST_PP_VARIADIC_TO_SEQ(__VA_ARGS__)) \
    return false;                                                                               \
  }

// A record or tagged union whose readers, and those of everything inside it, take a key the text
// gives twice as one key with its later value instead of refusing it.
#define QO_REPEATED_KEYS_KEEP_LATER(Type)                                  \
  [[maybe_unused]] inline constexpr bool qo_keeps_later_key(const Type*) { \
    return true;                                                           \
  }

#define QO_DETAIL_TAGGED_CHECK(r, Type, i, entry)                                            \
  static_assert(                                                                             \
      std::is_same_v<std::variant_alternative_t<i, Type>, BOOST_PP_TUPLE_ELEM(2, 0, entry)>, \
      "QO_TAGGED must list the alternatives in the variant's order");

#define QO_DETAIL_TAGGED_TAG(r, Type, entry) std::string_view{BOOST_PP_TUPLE_ELEM(2, 1, entry)},

#define QO_TAGGED(Type, key, ...)                                                              \
  static_assert(std::variant_size_v<Type> == BOOST_PP_VARIADIC_SIZE(__VA_ARGS__),              \
                "QO_TAGGED must list every alternative");                                      \
  BOOST_PP_SEQ_FOR_EACH_I(QO_DETAIL_TAGGED_CHECK, Type, BOOST_PP_VARIADIC_TO_SEQ(__VA_ARGS__)) \
  [[maybe_unused]] inline constexpr std::string_view qo_tagged_name(const Type*) {             \
    return #Type;                                                                              \
  }                                                                                            \
  [[maybe_unused]] inline constexpr std::string_view qo_tagged_key(const Type*) {              \
    return key;                                                                                \
  }                                                                                            \
  [[maybe_unused]] inline constexpr std::array<std::string_view,                               \
                                               BOOST_PP_VARIADIC_SIZE(__VA_ARGS__)>            \
  qo_tagged_tags(const Type*) {                                                                \
    return {{BOOST_PP_SEQ_FOR_EACH(QO_DETAIL_TAGGED_TAG, Type,                                 \
                                   BOOST_PP_VARIADIC_TO_SEQ(__VA_ARGS__))}};                   \
  }
