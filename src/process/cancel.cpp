/*
 * A cancel signal is one CancelState shared by sender, receivers and registrations, its flag and
 * callback list guarded by one mutex. on_cancel puts a callback in the list, and it leaves when
 * cancel has run it or its registration goes. Callbacks run under that mutex, which cannot be
 * locked twice by one thread, so the one from wait_for_cancel only posts the wake-up.
 */
#include "process/cancel.h"

#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>

namespace qo::process {

namespace detail {
struct CancelState {
  std::mutex lock;
  bool cancelled = false;
  uint64_t next_id = 1;
  std::vector<std::pair<uint64_t, std::function<void()>>> waiters;
};
}  // namespace detail

CancelRegistration::CancelRegistration(CancelRegistration&& other) noexcept {
  *this = std::move(other);
}

CancelRegistration& CancelRegistration::operator=(CancelRegistration&& other) noexcept {
  if (this != &other) {
    // Ends the registration held so far, whose callback would otherwise stay listed with no owner
    // to remove it.
    reset();
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

CancelRegistration::~CancelRegistration() {
  reset();
}

void CancelRegistration::reset() {
  if (!state_) return;
  std::lock_guard guard(state_->lock);
  std::erase_if(state_->waiters, [&](const auto& waiter) { return waiter.first == id_; });
  state_.reset();
}

bool CancelReceiver::is_cancelled() const {
  std::lock_guard guard(state_->lock);
  return state_->cancelled;
}

CancelRegistration CancelReceiver::on_cancel(std::function<void()> fn) const {
  std::lock_guard guard(state_->lock);
  // The check and the adding below share one lock, so a cancel cannot slip between them and be
  // missed.
  if (state_->cancelled) {
    fn();
    return {};
  }
  const uint64_t id = state_->next_id++;
  state_->waiters.emplace_back(id, std::move(fn));
  return CancelRegistration(state_, id);
}

void CancelSender::cancel() const {
  std::lock_guard guard(state_->lock);
  if (state_->cancelled) return;
  state_->cancelled = true;
  for (auto& waiter : state_->waiters) waiter.second();
  state_->waiters.clear();
}

CancelSignal make_cancel_signal() {
  auto state = std::make_shared<detail::CancelState>();
  return CancelSignal{CancelSender(state), CancelReceiver(state)};
}

Task<void> wait_for_cancel(const CancelReceiver* receiver) {
  using Channel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  auto executor = co_await boost::asio::this_coro::executor;
  // The buffer of one keeps a wake-up that comes before async_receive starts, as when cancel falls
  // between the check and the registration.
  auto woken = std::make_shared<Channel>(executor, 1);
  CancelRegistration registration;
  if (receiver != nullptr) {
    if (receiver->is_cancelled()) co_return;
    // Posted, never run inline: the waiter must not resume inside the signal's lock.
    registration = receiver->on_cancel([executor, woken] {
      boost::asio::post(executor, [woken] { woken->try_send(boost::system::error_code{}); });
    });
  }
  co_await woken->async_receive(boost::asio::use_awaitable);
}

}  // namespace qo::process
