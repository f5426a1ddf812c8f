#pragma once

// Two pieces of blocking work at once on the runtime's blocking pool.

#include <exception>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/runtime.h"

namespace qo {

// Runs `fn` on the blocking pool as `run_blocking` does, and `beside` on another of its threads at
// the same time; resumes once both have ended. What `fn` throws is thrown here; what `beside`
// throws is dropped: it only makes ready what a later step would otherwise make itself, and that
// step makes it then. Lambdas that own state must be built into named variables first, as for
// `run_blocking`.
template <class F, class G>
Task<void> run_blocking_beside(Runtime& rt, F fn, G beside) {
  auto main = [fn = std::move(fn)]() mutable -> Task<void> {
    fn();
    co_return;
  };
  auto side = [beside = std::move(beside)]() mutable -> Task<void> {
    try {
      beside();
    } catch (...) {
    }
    co_return;
  };
  auto [order, failure, ignored] =
      co_await boost::asio::experimental::make_parallel_group(
          boost::asio::co_spawn(rt.blocking_executor(), std::move(main), boost::asio::deferred),
          boost::asio::co_spawn(rt.blocking_executor(), std::move(side), boost::asio::deferred))
          .async_wait(boost::asio::experimental::wait_for_all(), boost::asio::use_awaitable);
  (void)order;
  (void)ignored;
  if (failure) std::rethrow_exception(failure);
}

}  // namespace qo
