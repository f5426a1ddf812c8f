/*
 * Computes SHA-256 through OpenSSL functions looked up at run time. The first Sha256 made fills a
 * function table shared by the whole process; each object then owns one digest context, fed by
 * update and finished by hex_digest. Only the constructor checks the table, so the other methods
 * rely on it having succeeded.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/shared_library.h"

namespace qo::platform {
namespace {

// The cryptography library is loaded with the first digest, not with the program: most starts
// compute none, and loading it costs the window's start its relocation and about 1.4 MiB.
struct Crypto {
  decltype(&::EVP_MD_CTX_new) ctx_new = nullptr;
  decltype(&::EVP_MD_CTX_free) ctx_free = nullptr;
  decltype(&::EVP_sha256) sha256 = nullptr;
  decltype(&::EVP_DigestInit_ex) init = nullptr;
  decltype(&::EVP_DigestUpdate) update = nullptr;
  decltype(&::EVP_DigestFinal_ex) final = nullptr;

  bool complete() const { return ctx_new && ctx_free && sha256 && init && update && final; }
};

// All of the functions, or none.
const Crypto& crypto() {
  // A failed load is remembered too: the static is set once, so every later Sha256 throws without
  // another try.
  static const Crypto functions = [] {
    // This object may go at the end of the lambda: SharedLibrary never closes its handle, so the
    // pointers stay valid.
    const SharedLibrary library("libcrypto.so.3");
    Crypto c{
        .ctx_new = library.function<decltype(c.ctx_new)>("EVP_MD_CTX_new"),
        .ctx_free = library.function<decltype(c.ctx_free)>("EVP_MD_CTX_free"),
        .sha256 = library.function<decltype(c.sha256)>("EVP_sha256"),
        .init = library.function<decltype(c.init)>("EVP_DigestInit_ex"),
        .update = library.function<decltype(c.update)>("EVP_DigestUpdate"),
        .final = library.function<decltype(c.final)>("EVP_DigestFinal_ex"),
    };
    return c.complete() ? c : Crypto{};
  }();
  return functions;
}

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* ctx = crypto().ctx_new();
  ~State() { crypto().ctx_free(ctx); }
};

Sha256::Sha256() {
  const Crypto& lib = crypto();
  if (!lib.complete()) throw std::runtime_error("cannot start a SHA-256 digest");
  // Made only after the check above, since State calls ctx_new at once and that pointer may be
  // null.
  state_ = std::make_unique<State>();
  if (state_->ctx == nullptr || lib.init(state_->ctx, lib.sha256(), nullptr) != 1) {
    throw std::runtime_error("cannot start a SHA-256 digest");
  }
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  crypto().update(state_->ctx, bytes.data(), bytes.size());
}

std::string Sha256::hex_digest() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  crypto().final(state_->ctx, digest.data(), &length);
  std::string hex;
  hex.reserve(length * 2);
  // Two digits per byte, zero-padded: 10 becomes "0a", so 32 bytes give 64 characters.
  for (unsigned int i = 0; i < length; ++i)
    fmt::format_to(std::back_inserter(hex), "{:02x}", digest[i]);
  return hex;
}

}  // namespace qo::platform
