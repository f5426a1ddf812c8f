#pragma once

// A text as each encoding that may carry a secret reads it: behind backslash escapes (of a JSON or
// TOML string, of a program quoting a value: "\u{85}", "\0", "\xA0"), percent-encoded once or
// twice, form-encoded, with HTML or XML character references ("&amp;", "&#39;", "&#x2F;"), and
// base64. Each reading knows which bytes of the text wrote each byte it holds, so a secret found
// in it masks what wrote it. A reading is made only when the text holds its sign.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "secrets/secret_mask.h"
#include "secrets/secret_matcher.h"

namespace qo {

// A text as one encoding reads it: the decoded bytes and, for each, where in the source the unit
// it was decoded from begins. The units (a byte, an escape) follow each other without a gap and
// each gives at least one byte, so a unit ends where the next decoded byte's unit begins.
class DecodedView {
 public:
  explicit DecodedView(std::size_t source_size) : source_size_(source_size) {
    bytes_.reserve(source_size);
    begins_.reserve(source_size);
  }

  void put(std::string_view decoded, std::size_t begin) {
    bytes_ += decoded;
    begins_.insert(begins_.end(), decoded.size(), begin);
  }
  void put(char decoded, std::size_t begin) {
    bytes_ += decoded;
    begins_.push_back(begin);
  }

  const std::string& bytes() const { return bytes_; }
  std::size_t source_begin(std::size_t decoded) const { return begins_[decoded]; }
  // Where the unit of a decoded byte ends in the source.
  std::size_t source_end(std::size_t decoded) const {
    std::size_t next = decoded + 1;
    while (next < begins_.size() && begins_[next] == begins_[decoded]) ++next;
    return next < begins_.size() ? begins_[next] : source_size_;
  }

 private:
  std::size_t source_size_;
  std::string bytes_;
  std::vector<std::size_t> begins_;
};

// The fewest base64 characters in a row that are read as base64: 12 bytes, the fewest that hold a
// run of a secret (secrets/secret_runs.h). A shorter secret is looked for by its base64 forms
// (secrets/base64_forms.h).
inline constexpr std::size_t kMinBase64ReadChars = 16;

// The runs of at least `kMinBase64ReadChars` base64 characters (either alphabet) of a text.
std::vector<TextSpan> base64_runs(std::string_view text);

// The bytes the base64 of a text stands for: each of its runs read from its first character, and
// from its second, third and fourth, one reading after another. Where a stream's groups begin the
// text does not say (a cut text, a stream after "/" or "_"): one of the four readings reads it. A
// byte was written by the two characters that hold its bits; the last of a reading by the rest of
// the run too, its padding included.
class Base64View {
 public:
  Base64View(std::string_view text, std::span<const TextSpan> runs);

  const std::string& bytes() const { return bytes_; }
  // Adds the spans of the text that wrote the bytes [begin, end): one for each run of the text
  // they were read from, so that bytes of two runs side by side never mask what stands between.
  void add_spans(std::size_t begin, std::size_t end, std::vector<TextSpan>& spans) const;

 private:
  // One reading of a run: where its bytes begin in `bytes_`, and where it begins and ends in the
  // text.
  struct Piece {
    std::size_t decoded = 0;
    std::size_t source = 0;
    std::size_t source_end = 0;
  };

  std::string bytes_;
  std::vector<Piece> pieces_;
};

// A text as it is and as each encoding that may carry a secret reads it.
class Readings {
 public:
  Readings(std::string_view text, std::size_t& work);

  // Covers where each secret matched whole stands, in every reading but base64 (a shorter secret
  // is looked for by its base64 forms).
  template <typename Covering>
  void find_whole(const SecretMatcher& matcher, Covering& cover, std::size_t& work) const {
    matcher.find_whole(
        text_, [&](std::size_t end, std::size_t length) { cover.add(end - length, end); }, work);
    for (const DecodedView& view : decoded_) {
      matcher.find_whole(
          view.bytes(),
          [&](std::size_t end, std::size_t length) {
            cover.add(view.source_begin(end - length), view.source_end(end - 1));
          },
          work);
    }
  }

  // The spans of the text that hold, in one reading or another, a run of a longer secret.
  void find_runs(const SecretMatcher& matcher, std::vector<TextSpan>& spans,
                 std::size_t& work) const;

 private:
  std::string_view text_;
  std::vector<DecodedView> decoded_;
  std::optional<Base64View> base64_;
};

}  // namespace qo
