#pragma once

// The events of a JSON document read by a faster parser than the one `read_events` uses, for a
// reader of large documents. It hands over the very events `read_events` would, for every document
// it reads to the end; at a fault of any kind it stops and leaves the description of the fault to
// `read_events`, whose texts are the program's own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/json/basic_parser_impl.hpp>

#include "core/json_events.h"

namespace qo::json {

namespace detail {

// The faster parser's handler: each of its events becomes the reader's, a text handed over in
// pieces is put together first, and a number is told apart as `read_events` tells it (an integer
// without a sign that fits 64 bits is unsigned, one with a sign signed, any other a float).
template <class Reader>
class QuickHandler {
 public:
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
  using error_code = boost::system::error_code;
  using string_view = boost::json::string_view;

  explicit QuickHandler(Reader& reader) : reader_(reader) {}

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_object_begin(error_code&) { return reader_.start_object(kUnknownSize); }
  bool on_object_end(std::size_t, error_code&) { return reader_.end_object(); }
  bool on_array_begin(error_code&) { return reader_.start_array(kUnknownSize); }
  bool on_array_end(std::size_t, error_code&) { return reader_.end_array(); }
  bool on_key_part(string_view part, std::size_t, error_code&) { return take(part); }
  bool on_key(string_view last, std::size_t, error_code&) { return hand_over(last, &Reader::key); }
  bool on_string_part(string_view part, std::size_t, error_code&) { return take(part); }
  bool on_string(string_view last, std::size_t, error_code&) {
    return hand_over(last, &Reader::string);
  }
  bool on_number_part(string_view, error_code&) { return true; }
  bool on_int64(std::int64_t value, string_view written, error_code&) {
    if (value >= 0 && (written.empty() || written.front() != '-')) {
      return reader_.number_unsigned(static_cast<std::uint64_t>(value));
    }
    return reader_.number_integer(value);
  }
  bool on_uint64(std::uint64_t value, string_view, error_code&) {
    return reader_.number_unsigned(value);
  }
  bool on_double(double value, string_view written, error_code&) {
    const std::string text(written.data(), written.size());
    return reader_.number_float(value, text);
  }
  bool on_bool(bool value, error_code&) { return reader_.boolean(value); }
  bool on_null(error_code&) { return reader_.null(); }
  bool on_comment_part(string_view, error_code&) { return false; }
  bool on_comment(string_view, error_code&) { return false; }

 private:
  static constexpr std::size_t kUnknownSize = static_cast<std::size_t>(-1);

  bool take(string_view part) {
    text_.append(part.data(), part.size());
    return true;
  }
  // The text whose last piece is `last`, whole, to the reader's `event`.
  template <class Event>
  bool hand_over(string_view last, Event event) {
    take(last);
    const bool go_on = (reader_.*event)(text_);
    text_.clear();
    return go_on;
  }

  Reader& reader_;
  std::string text_;
};

// The nesting the faster parser reads: not more than `read_events` reads.
inline constexpr std::size_t kQuickMaxDepth = 127;

}  // namespace detail

// Hands the events of the document `text` to `reader` in document order, as `read_events` would,
// and answers true when the document was read to its end. False when the text has a fault of any
// kind (of syntax, of encoding, of depth, a byte order mark this parser does not take) or the
// reader stopped: the events up to it were handed over, and `read_events` with a fresh reader
// tells what the fault is (or reads the document, when the fault was only this parser's).
template <class Reader>
requires std::derived_from<Reader, EventReader>
bool read_events_quickly(std::string_view text, Reader& reader) {
  boost::json::parse_options options;
  options.max_depth = detail::kQuickMaxDepth;
  boost::json::basic_parser<detail::QuickHandler<Reader>> parser(options, reader);
  boost::system::error_code fault;
  const std::size_t read = parser.write_some(false, text.data(), text.size(), fault);
  return !fault && parser.done() && read == text.size();
}

}  // namespace qo::json
