/*
 * Finds a page file by its key and unpacks its Brotli stream anew on each call, and supplies the
 * shell script's digest for the page's policy.
 */
#include "shell/page_files.h"

#include <brotli/decode.h>

#include <memory>

namespace qo::shell {

std::optional<std::string> unpack_brotli(std::span<const unsigned char> packed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  const uint8_t* next_in = packed.data();
  size_t available_in = packed.size();
  uint8_t buffer[64 * 1024];
  for (;;) {
    uint8_t* next_out = buffer;
    size_t available_out = sizeof buffer;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Appended before the result is looked at, since the call that reports success may also
    // deliver the last bytes.
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the stored value is not one stream.
        if (available_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: continue;
      // The whole input was handed over at the start, so a request for more means the stream is
      // cut short.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
      case BROTLI_DECODER_RESULT_ERROR: return std::nullopt;
    }
  }
}

std::optional<std::string> PageFiles::get(std::string_view key) const {
  for (const StoredFile& file : page_.files) {
    // A stored empty file yields an empty string, which differs from the nullopt of an unknown
    // key.
    if (file.key == key) return unpack_brotli(file.packed);
  }
  return std::nullopt;
}

std::vector<PolicyDigest> PageFiles::digests(std::string_view) const {
  std::vector<PolicyDigest> out;
  // Without a stored digest the list stays empty, rather than holding an empty source.
  if (!page_.shell_script_digest.empty()) {
    out.push_back({DigestKind::Script, std::string(page_.shell_script_digest)});
  }
  return out;
}

}  // namespace qo::shell
