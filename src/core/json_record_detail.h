#pragma once

// The machinery of the JSON mapper (core/json_record.h): how each kind of value is read, with the
// exact error texts, and written. Nothing outside the mapper calls into it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>
#include <boost/mp11/algorithm.hpp>

#include "core/enum_names.h"
#include "core/json_value.h"

namespace qo::json {
namespace detail {

// Where the error of a document read without quoting it stands: the members from the value that
// failed outwards (a record's field by its name, an element by its index, a map's member by its
// place among the members, never by its key, which is the document's text), and whether the error
// describes an offending value, which it then names by its member in place of quoting it.
struct ErrorPlace {
  std::vector<std::string> members;
  bool names_value = false;
};

// The state that changes how values below are read: inside a tagged union an enumeration's single
// member may also hold an empty object, and a record array with too many elements names the count
// it wanted; `order` holds for every object below. Below a type declared with
// QO_REPEATED_KEYS_KEEP_LATER a key given twice is read once, with its later value, and not
// refused: in key order at its place among the keys, in document order where it first stands.
// With a `place`, errors quote nothing of the value read (see `read_document`).
struct ReadContext {
  bool in_tagged = false;
  MemberOrder order = MemberOrder::Document;
  bool keep_later = false;
  ErrorPlace* place = nullptr;
};

using Error = std::optional<std::string>;

// The errors that describe the offending value, as the context quotes it.
inline Error type_error(const Value& value, std::string_view expected, const ReadContext& ctx) {
  if (ctx.place == nullptr) return invalid_type(value, expected);
  ctx.place->names_value = true;
  return invalid_type_of_kind(value, expected);
}
inline Error value_error(const Value& value, std::string_view expected, const ReadContext& ctx) {
  if (ctx.place == nullptr) return invalid_value(value, expected);
  ctx.place->names_value = true;
  return invalid_value_of_kind(value, expected);
}
inline Error variant_error(std::string_view name, const std::string_view* names, std::size_t count,
                           const ReadContext& ctx) {
  if (ctx.place == nullptr) return unknown_variant(name, names, count);
  ctx.place->names_value = true;
  return unknown_variant_unquoted(names, count);
}

// `err`, which arose in the member of the value being read that `member()` names, noted as arising
// there (the name is made only for an error).
template <class Name>
Error in_member(Error err, const ReadContext& ctx, Name&& member) {
  if (err && ctx.place != nullptr) ctx.place->members.push_back(std::string(member()));
  return err;
}
inline std::string element_member(std::size_t index) {
  return "[" + std::to_string(index) + "]";
}

// The error of a reading with a place, naming the member where a described value stands.
inline std::string placed_error(std::string error, const ErrorPlace& place) {
  if (!place.names_value || place.members.empty()) return error;
  std::string path;
  for (auto it = place.members.rbegin(); it != place.members.rend(); ++it) {
    if (!path.empty() && !it->starts_with('[') && !it->starts_with('{')) path += '.';
    path += *it;
  }
  return error + " at member `" + path + "`";
}

std::string float_text(double value);
std::string record_length_text(std::string_view record, std::size_t fields);
std::string tagged_variant_length_text(std::string_view union_name, std::string_view tag,
                                       std::size_t fields);
std::string elements_in_sequence_text(std::size_t count);
// The reader-message name of a variant tag: "open_url" becomes "OpenUrl".
std::string camel_case_tag(std::string_view tag);

// Fallbacks found by ordinary lookup; QO_RECORD_DEFAULTS declares the specific overload beside the
// record, found by argument-dependent lookup.
inline bool qo_record_has_default(const void*, std::string_view) {
  return false;
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class T, class C, class A>
struct is_string_map<std::map<std::string, T, C, A>> : std::true_type {};
template <class T>
struct is_variant : std::false_type {};
template <class... Ts>
struct is_variant<std::variant<Ts...>> : std::true_type {};

template <class T>
concept Record = requires(const T* p) {
  { qo_record_name(p) } -> std::convertible_to<std::string_view>;
};

// A type whose readers take a key given twice as its later value (QO_REPEATED_KEYS_KEEP_LATER).
template <class T>
concept KeepsLaterKey = requires(const T* p) {
  { qo_keeps_later_key(p) } -> std::convertible_to<bool>;
};

template <class T>
concept Tagged = is_variant<T>::value && requires(const T* p) {
  qo_tagged_tags(p);
  qo_tagged_name(p);
  qo_tagged_key(p);
};

template <class T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                  !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
                  !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t>;

template <Integer T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

template <class T>
Error read_into(const Value& value, T& out, ReadContext ctx);

// What key order does with a key the text repeats: a map keeps its later value; a record sees
// every one, so that it refuses the repeated field.
enum class RepeatedKeys { KeepLater, VisitEach };

// The members of an object in document order, a repeated key once, where it first stands, with
// its later value: the object as a JSON value holds the text once it is read whole.
inline std::vector<std::pair<const std::string*, const Value*>> members_once(const Value& object) {
  std::vector<std::pair<const std::string*, const Value*>> members;
  members.reserve(object.size());
  std::unordered_map<std::string_view, std::size_t> place;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const auto [at, first] = place.try_emplace(it.key(), members.size());
    if (first) {
      members.emplace_back(&it.key(), &*it);
    } else {
      members[at->second].second = &*it;
    }
  }
  return members;
}

// Calls `visit(key, value)` for each member of an object in the order `ctx` asks for, until one
// answers an error. Document order visits every member as written; below a type that keeps the
// later key, a repeated key is visited once, where it first stands, with its later value.
template <class Visit>
Error for_each_member(const Value& object, ReadContext ctx, RepeatedKeys repeated, Visit&& visit) {
  if (ctx.order == MemberOrder::Document) {
    if (repeated == RepeatedKeys::KeepLater && ctx.keep_later) {
      for (const auto& [key, value] : members_once(object)) {
        if (auto err = visit(*key, *value)) return err;
      }
      return std::nullopt;
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (auto err = visit(it.key(), it.value())) return err;
    }
    return std::nullopt;
  }
  std::vector<std::pair<const std::string*, const Value*>> members;
  members.reserve(object.size());
  for (auto it = object.begin(); it != object.end(); ++it) {
    members.emplace_back(&it.key(), &*it);
  }
  // Stable: equal keys stay in the text's order, the later one last.
  std::stable_sort(members.begin(), members.end(),
                   [](const auto& a, const auto& b) { return *a.first < *b.first; });
  if (repeated == RepeatedKeys::KeepLater) {
    for (std::size_t i = 0; i + 1 < members.size(); ++i) {
      if (*members[i].first == *members[i + 1].first) members[i].second = nullptr;
    }
    std::erase_if(members, [](const auto& member) { return member.second == nullptr; });
  }
  for (const auto& [key, value] : members) {
    if (auto err = visit(*key, *value)) return err;
  }
  return std::nullopt;
}

// ----- enumerations --------------------------------------------------------------------------

template <NamedEnum E>
Error read_enum_name(std::string_view name, E& out, const ReadContext& ctx) {
  for (const auto& [value, text] : enum_table<E>()) {
    if (text == name) {
      out = value;
      return std::nullopt;
    }
  }
  const auto& names = enum_names<E>();
  return variant_error(name, names.data(), names.size(), ctx);
}

template <NamedEnum E>
Error read_enum(const Value& value, E& out, ReadContext ctx) {
  if (value.is_string()) return read_enum_name(value.get_ref<const std::string&>(), out, ctx);
  if (value.is_object()) {
    // Below a type that keeps the later key, a name given twice is one member.
    const std::size_t count = ctx.keep_later ? members_once(value).size() : value.size();
    if (count != 1) return value_error(value, "map with a single key", ctx);
    const auto member = value.begin();
    if (auto err = read_enum_name(member.key(), out, ctx)) return err;
    // The later value of the one name.
    const Value& attached = std::prev(value.end()).value();
    if (attached.is_null()) return std::nullopt;
    if (ctx.in_tagged && attached.is_object() && attached.empty()) return std::nullopt;
    return type_error(attached, "unit", ctx);
  }
  return type_error(value, "string or map", ctx);
}

// ----- records -------------------------------------------------------------------------------

template <class T>
using members_of = boost::describe::describe_members<T, boost::describe::mod_public>;

template <class T>
constexpr std::size_t field_count() {
  return boost::mp11::mp_size<members_of<T>>::value;
}

template <class T>
struct FieldInfo {
  std::string_view name;
  bool optional = false;
  bool has_default = false;
};

template <Record T>
const std::array<FieldInfo<T>, field_count<T>()>& field_infos() {
  static const auto infos = [] {
    std::array<FieldInfo<T>, field_count<T>()> out{};
    std::size_t i = 0;
    boost::mp11::mp_for_each<members_of<T>>([&](auto d) {
      using Field = std::remove_cvref_t<decltype(std::declval<T&>().*d.pointer)>;
      out[i].name = d.name;
      out[i].optional = is_optional<Field>::value;
      out[i].has_default = qo_record_has_default(static_cast<const T*>(nullptr), d.name);
      ++i;
    });
    return out;
  }();
  return infos;
}

template <Record T>
Error read_field(std::size_t index, const Value& value, T& out, ReadContext ctx) {
  if constexpr (field_count<T>() == 0) {
    return std::nullopt;
  } else {
    return boost::mp11::mp_with_index<field_count<T>()>(index, [&](auto I) -> Error {
      using D = boost::mp11::mp_at_c<members_of<T>, I>;
      return read_into(value, out.*D::pointer, ctx);
    });
  }
}

template <Record T>
void clear_optional_field(std::size_t index, T& out) {
  if constexpr (field_count<T>() != 0) {
    boost::mp11::mp_with_index<field_count<T>()>(index, [&](auto I) {
      using D = boost::mp11::mp_at_c<members_of<T>, I>;
      auto& field = out.*D::pointer;
      if constexpr (is_optional<std::remove_cvref_t<decltype(field)>>::value) field.reset();
    });
  }
}

// Object form: members in the context's order, the first failing value or repeated field ends the
// reading; then the absent fields are settled in field order. `skip_key` names a member that is not
// a field (the tag of a tagged union).
template <Record T>
Error read_record_object(const Value& value, T& out, ReadContext ctx,
                         std::string_view skip_key = {}) {
  const auto& infos = field_infos<T>();
  std::array<bool, field_count<T>()> seen{};
  auto read_member = [&](const std::string& key, const Value& member) -> Error {
    if (!skip_key.empty() && key == skip_key) return std::nullopt;
    for (std::size_t i = 0; i < infos.size(); ++i) {
      if (infos[i].name != key) continue;
      if (seen[i]) return duplicate_field(key);
      seen[i] = true;
      return in_member(read_field(i, member, out, ctx), ctx, [&] { return infos[i].name; });
    }
    return std::nullopt;
  };
  const RepeatedKeys repeated = ctx.keep_later ? RepeatedKeys::KeepLater : RepeatedKeys::VisitEach;
  if (auto err = for_each_member(value, ctx, repeated, read_member)) return err;
  for (std::size_t i = 0; i < infos.size(); ++i) {
    if (seen[i] || infos[i].has_default) continue;
    if (infos[i].optional) {
      clear_optional_field(i, out);
      continue;
    }
    return missing_field(infos[i].name);
  }
  return std::nullopt;
}

// Array form: the elements from `first` on are the fields' values in field order. In the array
// form only a declared default fills a missing place; an optional field needs its null.
template <Record T>
Error read_record_array(const Value& value, std::size_t first, T& out, ReadContext ctx,
                        std::string_view fewer_text, std::string_view more_text,
                        bool count_whole_array) {
  const auto& infos = field_infos<T>();
  const std::size_t given = value.size() - first;
  for (std::size_t i = 0; i < infos.size(); ++i) {
    if (i < given) {
      if (auto err = in_member(read_field(i, value[first + i], out, ctx), ctx,
                               [&] { return element_member(first + i); })) {
        return err;
      }
    } else if (!infos[i].has_default) {
      return invalid_length(i, fewer_text);
    }
  }
  if (given > infos.size())
    return invalid_length(count_whole_array ? value.size() : given, more_text);
  return std::nullopt;
}

template <Record T>
Error read_record(const Value& value, T& out, ReadContext ctx) {
  const std::string_view name = qo_record_name(static_cast<const T*>(nullptr));
  T tmp{};
  Error err;
  if (value.is_object()) {
    err = read_record_object(value, tmp, ctx);
  } else if (value.is_array()) {
    const std::string more = ctx.in_tagged ? elements_in_sequence_text(field_count<T>())
                                           : std::string("fewer elements in array");
    err = read_record_array(value, 0, tmp, ctx, record_length_text(name, field_count<T>()), more,
                            true);
  } else {
    err = type_error(value, std::string("struct ") + std::string(name), ctx);
  }
  if (err) return err;
  out = std::move(tmp);
  return std::nullopt;
}

// ----- tagged unions -------------------------------------------------------------------------

template <Tagged V>
const auto& tagged_tags() {
  static const auto tags = qo_tagged_tags(static_cast<const V*>(nullptr));
  return tags;
}

template <Tagged V>
Error read_tag(const Value& tag, std::size_t& index, const ReadContext& ctx) {
  if (!tag.is_string()) return type_error(tag, "variant identifier", ctx);
  const auto& tags = tagged_tags<V>();
  const std::string& name = tag.get_ref<const std::string&>();
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (tags[i] == name) {
      index = i;
      return std::nullopt;
    }
  }
  return variant_error(name, tags.data(), tags.size(), ctx);
}

template <Tagged V>
Error read_tagged(const Value& value, V& out, ReadContext ctx) {
  const V* tag_of = nullptr;
  const std::string_view union_name = qo_tagged_name(tag_of);
  const std::string_view key = qo_tagged_key(tag_of);
  const ReadContext inner{
      .in_tagged = true, .order = ctx.order, .keep_later = ctx.keep_later, .place = ctx.place};
  std::size_t index = 0;
  if (value.is_object()) {
    const Value* tag = nullptr;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() != key) continue;
      // The tag is a member like the fields: given twice, it is refused as they are, or, where
      // the later key counts, the later one counts.
      if (tag != nullptr && !ctx.keep_later) return duplicate_field(key);
      tag = &*it;
    }
    if (tag == nullptr) return missing_field(key);
    if (auto err = in_member(read_tag<V>(*tag, index, ctx), ctx, [&] { return key; })) return err;
    return boost::mp11::mp_with_index<std::variant_size_v<V>>(index, [&](auto I) -> Error {
      std::variant_alternative_t<I, V> alt{};
      if (auto err = read_record_object(value, alt, inner, key)) return err;
      out.template emplace<I>(std::move(alt));
      return std::nullopt;
    });
  }
  if (value.is_array()) {
    if (value.empty()) return missing_field(key);
    if (auto err = in_member(read_tag<V>(value[0], index, ctx), ctx, [] { return "[0]"; })) {
      return err;
    }
    return boost::mp11::mp_with_index<std::variant_size_v<V>>(index, [&](auto I) -> Error {
      using Alt = std::variant_alternative_t<I, V>;
      Alt alt{};
      const std::string fewer =
          tagged_variant_length_text(union_name, tagged_tags<V>()[I], field_count<Alt>());
      const std::string more = elements_in_sequence_text(field_count<Alt>());
      if (auto err = read_record_array(value, 1, alt, inner, fewer, more, false)) return err;
      out.template emplace<I>(std::move(alt));
      return std::nullopt;
    });
  }
  return type_error(value, std::string("internally tagged enum ") + std::string(union_name), ctx);
}

// ----- every supported type ------------------------------------------------------------------

template <Integer T>
Error read_integer(const Value& value, T& out, const ReadContext& ctx) {
  constexpr std::string_view name = integer_name<T>();
  switch (value.type()) {
    case Value::value_t::number_unsigned: {
      const auto n = value.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return value_error(value, name, ctx);
      }
      out = static_cast<T>(n);
      return std::nullopt;
    }
    case Value::value_t::number_integer: {
      const auto n = value.get<std::int64_t>();
      if (n < 0) {
        if constexpr (std::is_unsigned_v<T>) {
          return value_error(value, name, ctx);
        } else if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
          return value_error(value, name, ctx);
        }
      } else if (static_cast<std::uint64_t>(n) >
                 static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return value_error(value, name, ctx);
      }
      out = static_cast<T>(n);
      return std::nullopt;
    }
    default: return type_error(value, name, ctx);
  }
}

template <class T>
Error read_into(const Value& value, T& out, ReadContext ctx) {
  if constexpr (KeepsLaterKey<T>) ctx.keep_later = true;
  if constexpr (std::is_same_v<T, Value>) {
    out = value;
    return std::nullopt;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) return type_error(value, "a string", ctx);
    out = value.get_ref<const std::string&>();
    return std::nullopt;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) return type_error(value, "a boolean", ctx);
    out = value.get<bool>();
    return std::nullopt;
  } else if constexpr (Integer<T>) {
    return read_integer(value, out, ctx);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!value.is_number()) return type_error(value, sizeof(T) == 4 ? "f32" : "f64", ctx);
    out = value.get<T>();
    return std::nullopt;
  } else if constexpr (is_optional<T>::value) {
    if (value.is_null()) {
      out.reset();
      return std::nullopt;
    }
    typename T::value_type inner{};
    if (auto err = read_into(value, inner, ctx)) return err;
    out = std::move(inner);
    return std::nullopt;
  } else if constexpr (is_vector<T>::value) {
    if (!value.is_array()) return type_error(value, "a sequence", ctx);
    T list;
    list.reserve(value.size());
    for (const Value& element : value) {
      typename T::value_type item{};
      if (auto err = in_member(read_into(element, item, ctx), ctx,
                               [&] { return element_member(list.size()); })) {
        return err;
      }
      list.push_back(std::move(item));
    }
    out = std::move(list);
    return std::nullopt;
  } else if constexpr (is_string_map<T>::value) {
    if (!value.is_object()) return type_error(value, "a map", ctx);
    T map;
    std::size_t place = 0;
    auto read_entry = [&](const std::string& key, const Value& member) -> Error {
      typename T::mapped_type item{};
      if (auto err = in_member(read_into(member, item, ctx), ctx,
                               [&] { return "{" + std::to_string(place) + "}"; })) {
        return err;
      }
      ++place;
      map.insert_or_assign(key, std::move(item));
      return std::nullopt;
    };
    if (auto err = for_each_member(value, ctx, RepeatedKeys::KeepLater, read_entry)) return err;
    out = std::move(map);
    return std::nullopt;
  } else if constexpr (NamedEnum<T>) {
    return read_enum(value, out, ctx);
  } else if constexpr (Tagged<T>) {
    return read_tagged(value, out, ctx);
  } else if constexpr (Record<T>) {
    return read_record(value, out, ctx);
  } else {
    static_assert(sizeof(T) == 0, "type is not a JSON record, enumeration or supported value");
  }
}

// ----- writing -------------------------------------------------------------------------------

template <class T>
Value write_value(const T& value);

template <Record T>
void write_fields(const T& record, Value& object) {
  boost::mp11::mp_for_each<members_of<T>>(
      [&](auto d) { object[std::string(d.name)] = write_value(record.*d.pointer); });
}

template <class T>
Value write_value(const T& value) {
  if constexpr (std::is_same_v<T, Value>) {
    return value;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || Integer<T> ||
                       std::is_floating_point_v<T>) {
    return Value(value);
  } else if constexpr (is_optional<T>::value) {
    return value ? write_value(*value) : Value(nullptr);
  } else if constexpr (is_vector<T>::value) {
    Value array = Value::array();
    for (const auto& item : value) array.push_back(write_value(item));
    return array;
  } else if constexpr (is_string_map<T>::value) {
    Value object = Value::object();
    for (const auto& [key, item] : value) object[key] = write_value(item);
    return object;
  } else if constexpr (NamedEnum<T>) {
    for (const auto& [v, text] : enum_table<T>()) {
      if (v == value) return Value(std::string(text));
    }
    return Value(nullptr);
  } else if constexpr (Tagged<T>) {
    Value object = Value::object();
    const T* tag_of = nullptr;
    object[std::string(qo_tagged_key(tag_of))] = std::string(tagged_tags<T>()[value.index()]);
    std::visit([&](const auto& alt) { write_fields(alt, object); }, value);
    return object;
  } else if constexpr (Record<T>) {
    Value object = Value::object();
    write_fields(value, object);
    return object;
  } else {
    static_assert(sizeof(T) == 0, "type is not a JSON record, enumeration or supported value");
  }
}

}  // namespace detail
}  // namespace qo::json
