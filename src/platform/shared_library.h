#pragma once

// A system library loaded by name when the program first needs it, instead of with the program
// (a delay-loaded library). It stays loaded for the life of the process.

#include <string>

namespace qo::platform {

class SharedLibrary {
 public:
  // Loads `name` (the name the system's loader knows, with its interface version).
  explicit SharedLibrary(const char* name);

  bool loaded() const { return handle_ != nullptr; }
  // Why the library could not be loaded; empty when it was.
  const std::string& error() const { return error_; }

  // The library's function `name` as a pointer of type F, or null when the library lacks it or
  // was not loaded.
  template <class F>
  F function(const char* name) const {
    return reinterpret_cast<F>(symbol(name));
  }

 private:
  void* symbol(const char* name) const;

  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace qo::platform
