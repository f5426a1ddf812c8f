#include "core/sha256.h"

#include <dlfcn.h>
#include <openssl/evp.h>

#include <array>
#include <stdexcept>

#include <fmt/format.h>

namespace qo {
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

template <class F>
void resolve(void* library, const char* name, F& out) {
  out = reinterpret_cast<F>(::dlsym(library, name));
}

// All of the functions, or none. The library stays loaded for the life of the process.
const Crypto& crypto() {
  static const Crypto functions = [] {
    Crypto c;
    void* library = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return c;
    resolve(library, "EVP_MD_CTX_new", c.ctx_new);
    resolve(library, "EVP_MD_CTX_free", c.ctx_free);
    resolve(library, "EVP_sha256", c.sha256);
    resolve(library, "EVP_DigestInit_ex", c.init);
    resolve(library, "EVP_DigestUpdate", c.update);
    resolve(library, "EVP_DigestFinal_ex", c.final);
    return c.complete() ? c : Crypto{};
  }();
  return functions;
}

}  // namespace

struct Sha256::State {
  const Crypto& lib;
  EVP_MD_CTX* ctx;
  explicit State(const Crypto& c) : lib(c), ctx(c.ctx_new()) {}
  ~State() { lib.ctx_free(ctx); }
};

Sha256::Sha256() {
  const Crypto& lib = crypto();
  if (!lib.complete()) throw std::runtime_error("cannot start a SHA-256 digest");
  state_ = std::make_unique<State>(lib);
  if (state_->ctx == nullptr || lib.init(state_->ctx, lib.sha256(), nullptr) != 1) {
    throw std::runtime_error("cannot start a SHA-256 digest");
  }
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  state_->lib.update(state_->ctx, bytes.data(), bytes.size());
}

std::string Sha256::hex_digest() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  state_->lib.final(state_->ctx, digest.data(), &length);
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i)
    fmt::format_to(std::back_inserter(hex), "{:02x}", digest[i]);
  return hex;
}

}  // namespace qo
