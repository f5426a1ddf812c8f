#pragma once

// SHA-256 over data that arrives in pieces, and over a whole file.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qo {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest as 64 lower-case hexadecimal digits; the object is spent afterwards.
  std::string hex_digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of the file's content, read in pieces; an i/o failure is AppError::Io.
Result<std::string> sha256_file(const std::filesystem::path& file);

}  // namespace qo
