/*
 * Runs transfers on one worker thread: add() queues a handle with its callback and wakes the
 * thread, while run() moves the queue into a map of its own, drives the transfers and reports each
 * result. The mutex guards the queue and the stop flag; the map is touched by the worker alone and
 * needs no lock.
 */
#include "net/transfer_loop.h"

#include <unordered_map>

namespace qo::net {

TransferLoop::TransferLoop(std::chrono::milliseconds tick) : state_(std::make_shared<State>()) {
  if (state_->multi != nullptr) {
    thread_ = std::thread([state = state_, tick] { run(*state, tick); });
  }
}

TransferLoop::~TransferLoop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  if (state_->multi != nullptr) curl_multi_wakeup(state_->multi);
  if (!thread_.joinable()) return;
  // The last owner of the client may let go from within a finished transfer, on the loop's own
  // thread: the loop then ends by itself, and its state goes with it.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void TransferLoop::add(CURL* handle, Done done) {
  {
    std::unique_lock lock(state_->mutex);
    if (state_->multi == nullptr || state_->stopping) {
      // Unlocked first, as the callback runs here on the caller's thread and may call add() again.
      lock.unlock();
      done(CURLE_FAILED_INIT);
      return;
    }
    state_->incoming.emplace_back(handle, std::move(done));
  }
  curl_multi_wakeup(state_->multi);
}

void TransferLoop::run(State& state, std::chrono::milliseconds tick) {
  std::unordered_map<CURL*, Done> active;
  for (;;) {
    std::vector<std::pair<CURL*, Done>> added;
    {
      std::lock_guard lock(state.mutex);
      if (state.stopping) break;
      // Swapped out so that no callback runs under the lock.
      added.swap(state.incoming);
    }
    for (auto& [handle, done] : added) {
      if (curl_multi_add_handle(state.multi, handle) != CURLM_OK) {
        done(CURLE_FAILED_INIT);
        continue;
      }
      active.emplace(handle, std::move(done));
    }
    int running = 0;
    curl_multi_perform(state.multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(state.multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* handle = message->easy_handle;
      const CURLcode result = message->data.result;
      // Removing the handle invalidates `message`, so the handle and result were copied before.
      curl_multi_remove_handle(state.multi, handle);
      auto found = active.find(handle);
      if (found == active.end()) continue;
      Done done = std::move(found->second);
      active.erase(found);
      done(result);
    }
    // A wakeup from add() or the destructor ends this wait early.
    curl_multi_poll(state.multi, nullptr, 0, static_cast<int>(tick.count()), nullptr);
  }
  for (auto& [handle, done] : active) {
    curl_multi_remove_handle(state.multi, handle);
    done(CURLE_ABORTED_BY_CALLBACK);
  }
  std::vector<std::pair<CURL*, Done>> never_started;
  {
    std::lock_guard lock(state.mutex);
    // add() refuses once `stopping` is set under this mutex, so nothing joins the queue after the
    // swap.
    never_started.swap(state.incoming);
  }
  for (auto& [handle, done] : never_started) done(CURLE_ABORTED_BY_CALLBACK);
}

}  // namespace qo::net
