#include "secrets/learned_secrets.h"

namespace qo {

namespace {

// The secrets with their matcher built, before any reader sees them: a reader never waits for it.
std::shared_ptr<const KnownSecrets> ready(std::shared_ptr<const KnownSecrets> secrets) {
  (void)secrets->matcher();
  return secrets;
}

// The learned secrets whose reading this thread is doing, if any.
thread_local const LearnedSecrets* this_thread_reads = nullptr;

}  // namespace

// The readings in progress and the work that waits for them.
struct LearnedSecrets::Gate {
  mutable std::mutex mutex;
  std::condition_variable ended;
  // Readings begun and not yet ended; read without the lock only to let a text pass at once.
  std::atomic<std::size_t> readings{0};
  std::size_t texts_waiting = 0;
  std::deque<std::function<void()>> waiting;
  // A thread runs the waiting work: new work queues behind it, so all runs in arrival order.
  bool draining = false;
};

LearnedSecrets::Reading::ThisThreadReads::ThisThreadReads(const LearnedSecrets* secrets)
    : before_(std::exchange(this_thread_reads, secrets)) {}

LearnedSecrets::Reading::ThisThreadReads::~ThisThreadReads() {
  this_thread_reads = before_;
}

LearnedSecrets::LearnedSecrets() : LearnedSecrets(KnownSecrets()) {}

LearnedSecrets::LearnedSecrets(const KnownSecrets& seed)
    : current_(ready(std::make_shared<const KnownSecrets>(seed))),
      gate_(std::make_unique<Gate>()) {}

LearnedSecrets::~LearnedSecrets() = default;

std::shared_ptr<const KnownSecrets> LearnedSecrets::snapshot() const {
  if (gate_->readings.load(std::memory_order_acquire) != 0 && this_thread_reads != this) {
    std::unique_lock lock(gate_->mutex);
    ++gate_->texts_waiting;
    gate_->ended.wait(lock, [this] { return gate_->readings.load() == 0; });
    --gate_->texts_waiting;
  }
  return current_.load();
}

void LearnedSecrets::learn(const KnownSecrets& more) {
  if (more.empty()) return;
  std::lock_guard lock(learning_);
  const std::shared_ptr<const KnownSecrets> known = current_.load();
  // Nothing new (a file read again): readers keep the copy they share.
  if (known->holds_all(more)) return;
  auto next = std::make_shared<KnownSecrets>(*known);
  next->add_all(more);
  current_.store(ready(std::move(next)));
}

void LearnedSecrets::learn_credentials(std::span<const std::string> values) {
  KnownSecrets credentials;
  for (const std::string& value : values) credentials.add_credential(value);
  learn(credentials);
}

LearnedSecrets::Reading LearnedSecrets::begin_reading() {
  std::lock_guard lock(gate_->mutex);
  gate_->readings.fetch_add(1);
  return Reading(this);
}

bool LearnedSecrets::reading() const {
  std::lock_guard lock(gate_->mutex);
  return gate_->readings.load() != 0 || gate_->draining || !gate_->waiting.empty();
}

std::size_t LearnedSecrets::texts_waiting() const {
  std::lock_guard lock(gate_->mutex);
  return gate_->texts_waiting;
}

void LearnedSecrets::after_reading(std::function<void()> work) {
  {
    std::lock_guard lock(gate_->mutex);
    if (gate_->readings.load() != 0 || gate_->draining || !gate_->waiting.empty()) {
      gate_->waiting.push_back(std::move(work));
      return;
    }
  }
  work();
}

void LearnedSecrets::end_reading() {
  std::unique_lock lock(gate_->mutex);
  if (gate_->readings.fetch_sub(1) != 1) return;
  // Texts pass first: the work below masks what it shows.
  gate_->ended.notify_all();
  if (gate_->draining) return;
  gate_->draining = true;
  // A reading begun meanwhile holds the rest back until it ends in turn.
  while (gate_->readings.load() == 0 && !gate_->waiting.empty()) {
    std::function<void()> work = std::move(gate_->waiting.front());
    gate_->waiting.pop_front();
    lock.unlock();
    try {
      work();
    } catch (...) {
      // The work answers for itself (a command its own failure); the rest still has its turn.
    }
    lock.lock();
  }
  gate_->draining = false;
  gate_->ended.notify_all();
}

bool LearnedSecrets::wait_until_read(std::chrono::milliseconds patience) const {
  std::unique_lock lock(gate_->mutex);
  return gate_->ended.wait_for(lock, patience, [this] {
    return gate_->readings.load() == 0 && !gate_->draining && gate_->waiting.empty();
  });
}

}  // namespace qo
