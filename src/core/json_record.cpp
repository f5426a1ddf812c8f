/*
 * Builds the error texts for JSON values that don't fit what a reader expects, and turns JSON text
 * into a tree and a tree back into text. The texts come in two forms: one quotes the offending
 * value, shortened when it is a long string, and the other names only its kind. Reading goes
 * through `read_events`, so syntax, depth and NUL faults come back as its errors, not as
 * exceptions. Floating-point numbers in error texts get a layout of their own, worked out from
 * their shortest decimal digits. The functions share no state and can be called in any order.
 */
#include "core/json_record.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "core/json_events.h"
#include "core/json_tree_builder.h"
#include "core/text.h"
#include "core/utf8.h"

namespace qo::json {
namespace {

// A string the way error texts quote it: in double quotes, with quotes, backslashes and control
// characters escaped.
std::string quoted_text(std::string_view raw) {
  const std::string text = qo::decode_utf8_lossy(raw);
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and pass
    // the `c < 0x20` test below.
    const auto c = static_cast<unsigned char>(text[i]);
    // `continue` here goes on with the loop, so a character escaped in the switch skips the checks
    // and the plain copy below.
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", c);
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // The C1 control characters U+0080..U+009F.
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

// A value as an error quotes it: only its first characters, followed by "\u2026" when it is
// longer, so that an error never repeats a large value whole.
std::string quoted_head(std::string_view raw) {
  // A byte length, compared with the whole size: equal means nothing was cut and no ellipsis is
  // due.
  const std::size_t length = text::head_length(raw, text::kQuotedHeadChars);
  if (length == raw.size()) return quoted_text(raw);
  return quoted_text(raw.substr(0, length)) + "\u2026";
}

// Two names read "`a` or `b`", three read "`a`, `b`, `c`"; the callers put "one of " in front from
// three on.
std::string quoted_names(const std::string_view* names, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += count == 2 ? " or " : ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

}  // namespace

std::string describe_value(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded: return "null";
    case Value::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    // Signed and unsigned integers are read with their own types, since an unsigned value above
    // the signed 64-bit maximum would come out wrong as an int64.
    case Value::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Value::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Value::value_t::number_float:
      return fmt::format("floating point `{}`", detail::float_text(value.get<double>()));
    case Value::value_t::string:
      return "string " + quoted_head(value.get_ref<const std::string&>());
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    case Value::value_t::binary: return "byte array";
  }
  return "null";
}

// Unlike `describe_value`, this leaves out the content, so a text built from it repeats nothing of
// the document.
std::string value_kind(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded: return "null";
    case Value::value_t::boolean: return "boolean";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned: return "integer";
    case Value::value_t::number_float: return "floating point";
    case Value::value_t::string: return "string";
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    case Value::value_t::binary: return "byte array";
  }
  return "null";
}

std::string invalid_type_of_kind(const Value& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", value_kind(value), expected);
}

std::string invalid_value_of_kind(const Value& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", value_kind(value), expected);
}

std::string unknown_variant_unquoted(const std::string_view* names, std::size_t count) {
  if (count == 0) return "unknown variant, there are no variants";
  return fmt::format("unknown variant, expected {}{}", count >= 3 ? "one of " : "",
                     quoted_names(names, count));
}

std::string invalid_type(const Value& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_value(value), expected);
}

std::string invalid_value(const Value& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_value(value), expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view field) {
  return fmt::format("missing field `{}`", field);
}

std::string duplicate_field(std::string_view field) {
  return fmt::format("duplicate field `{}`", field);
}

std::string unknown_variant(std::string_view name, const std::string_view* names,
                            std::size_t count) {
  const std::string shown = text::head(name, text::kQuotedHeadChars);
  if (count == 0) return fmt::format("unknown variant `{}`, there are no variants", shown);
  return fmt::format("unknown variant `{}`, expected {}{}", shown, count >= 3 ? "one of " : "",
                     quoted_names(names, count));
}

std::string dump(const Value& value) {
  try {
    // Indent -1 writes everything on one line, and `false` leaves non-ASCII characters unescaped.
    // With `replace`, invalid UTF-8 in a string becomes U+FFFD instead of throwing.
    return value.dump(-1, ' ', false, Value::error_handler_t::replace);
  } catch (const std::exception&) {
    // Only an allocation failure gets here; the text of nothing is null.
    return "null";
  }
}

Result<Value> parse(std::string_view text) {
  // Repeated keys stay in the document: reading a record refuses them, or reads the later one.
  TreeBuilder builder;
  if (Status read = read_events(text, builder); !read.ok()) return read.error();
  return builder.take_root();
}

namespace detail {

// The shortest text that reads back as the same number, laid out as a plain decimal with ".0"
// for whole numbers, and with an exponent only for very large or very small magnitudes.
std::string float_text(double value) {
  // NaN and the infinities must leave first: their text has no exponent for the steps below to
  // split at.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

  char buf[64];
  // Without a precision, to_chars gives the shortest digits that round-trip. At most 24 characters
  // are needed, as in -1.7976931348623157e+308, so the buffer can't run out.
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string sign;
  if (sci.front() == '-') {
    sign = "-";
    sci.remove_prefix(1);
  }
  const auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  // The copy gives atoi a terminated string, which a view into `buf` is not. For 1234.5 the text
  // is 1.2345e+03, so digits are 12345, exp10 is 3, kk is 4 and k is -1.
  const int exp10 = std::atoi(std::string(sci.substr(e + 1)).c_str());
  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;   // the value lies in [10^(kk-1), 10^kk)
  const int k = kk - length;  // exponent of the last digit

  std::string out = sign;
  // Whole numbers: 1500 has digits 15, kk 4 and k 2, giving 1500.0. The limit of 16 makes 1e15 the
  // last power of ten written out; 1e16 has kk 17 and takes an exponent.
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    // Here k is negative, so there are more digits than kk and at least one follows the point:
    // 1234.5 splits into 1234 and 5.
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // 0.00015 has kk -3, so three zeros come before 15. The smallest power of ten written this way
    // is 0.00001; the next becomes 1e-6.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else if (length == 1) {
    out += digits;
    out += fmt::format("e{}", kk - 1);
  } else {
    // One digit stays before the point, as in 1.5e-7; a single digit took the branch above, so no
    // bare point is left.
    out += digits.substr(0, 1);
    out += '.';
    out += digits.substr(1);
    out += fmt::format("e{}", kk - 1);
  }
  return out;
}

std::string record_length_text(std::string_view record, std::size_t fields) {
  return fmt::format("struct {} with {} element{}", record, fields, fields == 1 ? "" : "s");
}

// The tag is shown in camel case: FixAction, open_url and 2 give "struct variant
// FixAction::OpenUrl with 2 elements".
std::string tagged_variant_length_text(std::string_view union_name, std::string_view tag,
                                       std::size_t fields) {
  return fmt::format("struct variant {}::{} with {} element{}", union_name, camel_case_tag(tag),
                     fields, fields == 1 ? "" : "s");
}

std::string elements_in_sequence_text(std::size_t count) {
  return count == 1 ? std::string("1 element in sequence")
                    : fmt::format("{} elements in sequence", count);
}

std::string camel_case_tag(std::string_view tag) {
  std::string out;
  bool upper = true;
  for (char c : tag) {
    if (c == '_' || c == '-') {
      upper = true;
      continue;
    }
    // Only ASCII lower-case letters change, whatever the locale. Separators are dropped and the
    // letter after one is raised, as is the first: go_to_step becomes GoToStep.
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

}  // namespace detail
}  // namespace qo::json
