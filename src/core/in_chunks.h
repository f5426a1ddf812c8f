#pragma once

// Work over many items shared out among a few threads.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace qo {

// The number of consecutive chunks `count` items are read in: one for each `least` items, at most
// one for each processor and at most `most`, and at least one.
inline std::size_t chunk_count(std::size_t count, std::size_t least, std::size_t most) {
  const std::size_t processors = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  return std::max<std::size_t>(
      1, std::min({count / std::max<std::size_t>(1, least), processors, most}));
}

// Calls work(chunk, begin, end) for each of `chunks` consecutive, nearly equal parts of
// [0, count), the first on this thread and each other on a thread of its own, and returns once all
// have ended. What a chunk throws is thrown here then (the first chunk's first).
template <class Work>
void in_chunks(std::size_t count, std::size_t chunks, Work&& work) {
  chunks = std::max<std::size_t>(1, chunks);
  const auto bound = [&](std::size_t chunk) { return count * chunk / chunks; };
  std::vector<std::exception_ptr> failures(chunks);
  std::vector<std::thread> threads;
  threads.reserve(chunks - 1);
  const auto run = [&](std::size_t chunk) {
    try {
      work(chunk, bound(chunk), bound(chunk + 1));
    } catch (...) {
      failures[chunk] = std::current_exception();
    }
  };
  for (std::size_t chunk = 1; chunk < chunks; ++chunk) {
    try {
      threads.emplace_back(run, chunk);
    } catch (const std::system_error&) {
      run(chunk);  // no thread to be had: this one reads it
    }
  }
  run(0);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace qo
