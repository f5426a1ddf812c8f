#pragma once

#include <optional>
#include <utility>

#include "core/runtime.h"

namespace qo::testing {

// Runs a task on the runtime from the test's thread and answers its value (which need not be
// default-constructible, as `Runtime::block_on` requires).
template <class T>
T block(Runtime& rt, Task<T> task) {
  auto wrapped = [](Task<T> inner) -> Task<std::optional<T>> {
    co_return co_await std::move(inner);
  };
  return std::move(*rt.block_on(wrapped(std::move(task))));
}

}  // namespace qo::testing
