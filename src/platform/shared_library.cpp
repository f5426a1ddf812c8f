/*
 * Loads a library with dlopen and finds its functions with dlsym; the handle is never closed, so
 * found pointers outlive the object.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace qo::platform {

SharedLibrary::SharedLibrary(const char* name) : handle_(::dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) {
    const char* why = ::dlerror();
    error_ = why != nullptr ? why : std::string("cannot load ") + name;
  }
}

void* SharedLibrary::symbol(const char* name) const {
  return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace qo::platform
