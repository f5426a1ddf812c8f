/*
 * Carries success or failure in one return value, so callers test ok() before reading either side.
 * The accessors check this with assert; under NDEBUG, reading the wrong side of the general form
 * throws std::bad_variant_access, while the void form hands back its stored error. Access through
 * an rvalue lets the content be moved out, yet ok() answers as before.
 */
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/app_error.h"

namespace qo {

// The value of an operation that can fail, or the AppError that says why.
template <class T>
class [[nodiscard]] Result {
 public:
  // An empty result is a failure; coroutine plumbing (co_spawn) needs a default-constructible
  // value type.
  Result() : state_(std::in_place_index<1>, AppError::other("no result")) {}
  Result(const T& value) : state_(std::in_place_index<0>, value) {}
  Result(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(AppError error) : state_(std::in_place_index<1>, std::move(error)) {}

  // Lets `return {a, b};` and converting returns build the value in place.
  template <class U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
           !std::is_same_v<std::decay_t<U>, AppError> && !std::is_same_v<std::decay_t<U>, Result>)
      Result(U&& value)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  // The reference points into this Result, so for a temporary it must be used or moved from before
  // the full expression ends.
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  const AppError& error() const& {
    assert(!ok());
    return std::get<1>(state_);
  }
  AppError&& error() && {
    assert(!ok());
    return std::get<1>(std::move(state_));
  }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Copies the value out, even from a temporary, so T must be copyable. The caller evaluates the
  // fallback in either case, but it is converted to T only on failure.
  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, AppError> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  // Unlike the general form, a default-constructed one is a success, so `return {};` reports that
  // all went well.
  Result() = default;
  Result(AppError error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const AppError& error() const& {
    assert(failed_);
    return error_;
  }
  AppError&& error() && {
    assert(failed_);
    return std::move(error_);
  }

 private:
  // A placeholder while failed_ is false; failed_ alone decides the outcome.
  AppError error_ = AppError::other("");
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace qo
