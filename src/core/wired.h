#pragma once

// How a context holds what it works with:
// - what it borrows for the length of one call (the runtime, the event sink, an object of the
//   application state that outlives every command) is a reference;
// - what it shares with tasks that may outlive the call (a facility of the machine: files,
//   clock, runner, registry, environment, a client) is `Wired`.
// Neither is ever absent: a context has no member that is null or that defaults to the host.
//
// `Wired` is a shared facility that whoever builds a context must hand over: it has no default,
// so a context (or the facilities) built without it does not compile, instead of reaching the
// real machine or a null pointer at run time. It holds no null either: handing it an empty
// pointer ends the program at once, and being moved from leaves it holding what it held.
// Otherwise it is the shared pointer it holds.

#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace qo {

template <class T>
class Wired : public std::shared_ptr<T> {
 public:
  Wired() = delete;
  template <class U>
  requires std::convertible_to<std::shared_ptr<U>, std::shared_ptr<T>> Wired(
      std::shared_ptr<U> facility)  // NOLINT(google-explicit-constructor): wired by assignment
      : std::shared_ptr<T>(std::move(facility)) {
    if (!*this) {
      std::fputs("a facility was wired with nothing\n", stderr);
      std::abort();
    }
  }
  template <class U>
  requires std::convertible_to<std::shared_ptr<U>, std::shared_ptr<T>> Wired(
      const Wired<U>& facility)
      : std::shared_ptr<T>(facility) {}  // NOLINT
  Wired(const Wired&) = default;
  // A move copies, so the wire moved from still holds its facility.
  Wired(Wired&& other) noexcept : std::shared_ptr<T>(other) {}
  Wired& operator=(const Wired&) = default;
  Wired& operator=(Wired&& other) noexcept {
    std::shared_ptr<T>::operator=(other);
    return *this;
  }
  ~Wired() = default;

  // A wire is never emptied.
  void reset() = delete;
};

}  // namespace qo
