#pragma once

// A shared facility that whoever builds a context must hand over: it has no default, so a context
// (or the facilities) built without it does not compile, instead of reaching the real machine or
// a null pointer at run time. Otherwise it is the shared pointer it holds.

#include <concepts>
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
      : std::shared_ptr<T>(std::move(facility)) {}
  template <class U>
  requires std::convertible_to<std::shared_ptr<U>, std::shared_ptr<T>> Wired(
      const Wired<U>& facility)
      : std::shared_ptr<T>(facility) {}  // NOLINT
};

}  // namespace qo
