#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qo::shell {

// One file of the page as stored in the program: its key ("/" and its path inside the built page)
// and one complete Brotli stream holding the whole file.
struct StoredFile {
  std::string_view key;
  std::span<const unsigned char> packed;
};

// What the build stores of the page: the files, the shell's own document-start script with the
// source expression of its SHA-256 digest ("'sha256-…'"), and the window icon (PNG).
struct StoredPage {
  std::span<const StoredFile> files;
  std::string_view shell_script;
  std::string_view shell_script_digest;
  std::span<const unsigned char> window_icon_png;
};

// The page built into this program (generated at build time).
const StoredPage& stored_page();

// Which kind of source a policy digest is for.
enum class DigestKind { Script, Style };

struct PolicyDigest {
  DigestKind kind;
  std::string source;  // "'sha256-…'"
};

// Read access to a stored page. Nothing is cached: every `get` unpacks its file again into a fresh
// buffer, so any thread may read at any time.
class PageFiles {
 public:
  explicit PageFiles(const StoredPage& page) : page_(page) {}

  // The unpacked bytes of `key` (exact comparison), or nothing when the key is unknown or its
  // stream cannot be unpacked.
  std::optional<std::string> get(std::string_view key) const;
  // Every key with its stored (still packed) bytes.
  std::span<const StoredFile> listing() const { return page_.files; }
  // The digests the policy of `page_key` lists: the shell script's, plus the page's own inline
  // ones (the stored pages carry none).
  std::vector<PolicyDigest> digests(std::string_view page_key) const;

  const StoredPage& page() const { return page_; }

 private:
  const StoredPage& page_;
};

// Unpacks one complete Brotli stream; nothing when it is not one.
std::optional<std::string> unpack_brotli(std::span<const unsigned char> packed);

}  // namespace qo::shell
