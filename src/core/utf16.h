#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qo {

// The UTF-8 text that UTF-16 code units spell, each unpaired surrogate as U+FFFD.
std::string decode_utf16_lossy(const std::vector<uint16_t>& units);

// The text of a file's bytes when they are UTF-16, as a text editor or a shell that writes
// UTF-16 leaves them: with a byte-order mark (FF FE little-endian, FE FF big-endian), or without
// one when a NUL stands beside the characters the way UTF-16 writes ASCII text (a zero byte in
// the same place of at least half the two-byte units, and nowhere else). Nothing otherwise: text
// without NULs, UTF-8 with a byte-order mark or an odd length is not UTF-16. Decoded as
// `decode_utf16_lossy` does (an odd last byte dropped), without the byte-order mark.
std::optional<std::string> utf16_file_text(std::string_view bytes);

// A text file's bytes as the text they hold, and whether they are that text's UTF-8 as it is.
struct FileText {
  std::string text;
  bool utf8 = true;
};
// UTF-16 decoded (`utf16_file_text`; written for ASCII text without a byte-order mark it is valid
// UTF-8 with a NUL after every letter, which would hide every word from a reader of the text),
// else UTF-8 as it is, else the bytes with U+FFFD in place of what is not UTF-8.
FileText file_text(std::string bytes);

// A file's bytes handed over a piece at a time, as the text they hold: decoded as `file_text`
// decodes a whole file, for a file too large to hold whole. What the file's head holds decides
// (a byte-order mark, or, within the first `kHeadBytes`, NULs beside the characters as UTF-16
// writes ASCII text), and a character cut between two pieces is decoded whole.
class FileTextPieces {
 public:
  static constexpr std::size_t kHeadBytes = 64 * 1024;

  // The text of the bytes added so far that can be told, from where the last call left off.
  std::string add(std::string_view bytes);
  // The rest of the text, once the last piece has been added.
  std::string finish();

 private:
  enum class Kind { Undecided, Utf8, Utf16Little, Utf16Big };
  void decide();
  std::string decode(bool last);

  Kind kind_ = Kind::Undecided;
  // Bytes not decoded yet: the head while it decides, then at most a character cut at the end.
  std::string held_;
};

}  // namespace qo
