#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/runtime.h"

namespace qo::process {

namespace detail {
struct CancelState;
}

// A registration made with `CancelReceiver::on_cancel`; dropping it ends the registration.
class CancelRegistration {
 public:
  CancelRegistration() = default;
  CancelRegistration(std::shared_ptr<detail::CancelState> state, uint64_t id)
      : state_(std::move(state)), id_(id) {}
  CancelRegistration(CancelRegistration&& other) noexcept;
  CancelRegistration& operator=(CancelRegistration&& other) noexcept;
  CancelRegistration(const CancelRegistration&) = delete;
  CancelRegistration& operator=(const CancelRegistration&) = delete;
  ~CancelRegistration();

 private:
  void reset();
  std::shared_ptr<detail::CancelState> state_;
  uint64_t id_ = 0;
};

// The watching side of a cancel signal: a single flag, false until the sender sets it. Copies
// watch the same signal.
class CancelReceiver {
 public:
  explicit CancelReceiver(std::shared_ptr<detail::CancelState> state) : state_(std::move(state)) {}

  bool is_cancelled() const;

  // Calls `fn` once when cancellation is requested (at once, on this thread, when it already
  // was), as long as the registration lives. `fn` runs on the thread that cancels, inside the
  // signal's lock: it must only hand the news on (post, notify), never wait or touch the signal.
  [[nodiscard]] CancelRegistration on_cancel(std::function<void()> fn) const;

 private:
  std::shared_ptr<detail::CancelState> state_;
};

// The setting side, kept by whoever may cancel (the job registry). Dropping it without cancelling
// is no cancel request: the receivers simply never see one.
class CancelSender {
 public:
  explicit CancelSender(std::shared_ptr<detail::CancelState> state) : state_(std::move(state)) {}

  // Requests cancellation and wakes everything waiting for it; later calls change nothing.
  void cancel() const;
  CancelReceiver receiver() const { return CancelReceiver(state_); }

 private:
  std::shared_ptr<detail::CancelState> state_;
};

struct CancelSignal {
  CancelSender sender;
  CancelReceiver receiver;
};

// A new signal, not cancelled.
CancelSignal make_cancel_signal();

// Completes when cancellation is requested: at once when it already was; never without a
// receiver, and never when the sender is dropped before cancelling.
Task<void> wait_for_cancel(const CancelReceiver* receiver);

}  // namespace qo::process
