#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "core/runtime.h"

namespace qo {

// Runs every task at once on the caller's executor and answers their values in the order of the
// tasks, once all have ended. The tasks must not throw (each reports its failures as values); one
// that does all the same leaves its place empty rather than taking the others down.
template <class T>
Task<std::vector<std::optional<T>>> join_all(std::vector<Task<T>> tasks) {
  auto executor = co_await boost::asio::this_coro::executor;
  using Channel = boost::asio::experimental::concurrent_channel<void(
      boost::system::error_code, std::size_t, std::optional<T>)>;
  // Room for every value, so no task ever waits to hand its value over.
  auto channel = std::make_shared<Channel>(executor, tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    boost::asio::co_spawn(executor, std::move(tasks[i]),
                          [channel, i](std::exception_ptr error, T value) {
                            std::optional<T> slot;
                            if (!error) slot = std::move(value);
                            channel->try_send(boost::system::error_code{}, i, std::move(slot));
                          });
  }
  std::vector<std::optional<T>> values(tasks.size());
  for (std::size_t received = 0; received < tasks.size(); ++received) {
    auto [index, value] = co_await channel->async_receive(boost::asio::use_awaitable);
    values[index] = std::move(value);
  }
  co_return values;
}

}  // namespace qo
