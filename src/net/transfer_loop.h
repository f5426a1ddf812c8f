#pragma once

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qo::net {

// Drives every asynchronous transfer of a client on one thread of its own, through the transfer
// layer's multi interface: a transfer that waits (for a name, a connection, an answer) holds no
// thread, so any number may wait at once and none of them takes a thread from the runtime's
// blocking pool, where file and registry work runs.
class TransferLoop {
 public:
  using Done = std::function<void(CURLcode)>;

  // `tick` is the longest the loop waits without looking at every transfer (for its read time-out
  // and whether its caller still wants it).
  explicit TransferLoop(std::chrono::milliseconds tick);
  ~TransferLoop();
  TransferLoop(const TransferLoop&) = delete;
  TransferLoop& operator=(const TransferLoop&) = delete;

  // Starts the transfer; `done` runs on the loop's thread with its result when it ends.
  void add(CURL* handle, Done done);

 private:
  struct State {
    State() : multi(curl_multi_init()) {}
    ~State() {
      if (multi != nullptr) curl_multi_cleanup(multi);
    }
    CURLM* multi;
    std::mutex mutex;
    bool stopping = false;
    std::vector<std::pair<CURL*, Done>> incoming;
  };

  static void run(State& state, std::chrono::milliseconds tick);

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace qo::net
