/*
 * Orders edits and reads of one file by counters under one mutex. Each arrival returns how many of
 * the other kind came before, and the begin call normally waits for that many to finish. Ends wake
 * all waiters, as both kinds share one condition.
 */
#include "app/file_turns.h"

namespace qo::app {

std::uint64_t FileTurns::edit_arrived() {
  std::lock_guard lock(mutex_);
  ++edits_arrived_;
  return reads_arrived_;
}

std::uint64_t FileTurns::read_arrived() {
  std::lock_guard lock(mutex_);
  ++reads_arrived_;
  return edits_arrived_;
}

void FileTurns::begin_edit(std::uint64_t place) {
  std::unique_lock lock(mutex_);
  // Place 2 needs two finished reads; a later read already inside must leave too.
  changed_.wait(lock, [&] { return reads_done_ >= place && readers_ == 0; });
  editing_ = true;
}

void FileTurns::end_edit() {
  std::lock_guard lock(mutex_);
  editing_ = false;
  stepped_aside_ = false;
  ++edits_done_;
  changed_.notify_all();
}

void FileTurns::waiting() {
  std::lock_guard lock(mutex_);
  // Only an edit in its turn steps aside; a body run outside the turns has nothing to give up.
  if (!editing_) return;
  editing_ = false;
  stepped_aside_ = true;
  changed_.notify_all();
}

void FileTurns::done_waiting() {
  std::unique_lock lock(mutex_);
  if (!stepped_aside_) return;
  // stepped_aside_ stays set during this wait, so newly arriving reads still enter and can prolong
  // it.
  changed_.wait(lock, [this] { return readers_ == 0; });
  stepped_aside_ = false;
  editing_ = true;
}

void FileTurns::begin_read(std::uint64_t place) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !editing_ && (edits_done_ >= place || stepped_aside_); });
  ++readers_;
}

void FileTurns::end_read() {
  std::lock_guard lock(mutex_);
  --readers_;
  ++reads_done_;
  changed_.notify_all();
}

}  // namespace qo::app
