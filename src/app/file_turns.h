#pragma once

// The turns of the program's own edits and reads of one file, in the order the requests arrived,
// as if they ran one at a time on the UI thread: an edit never meets another edit or a read, and a
// read sees every edit asked for before it. Except that an edit waiting for another program to
// let the file go (see `platform::FileEditLock`) cannot be hurried: while it waits, the reads go
// ahead of it, and of the edits queued behind it, and see the file as it is. The waiting edit
// takes the file back once the reads that went ahead are done.
//
// The edits themselves run one after the other in their order (their own queue); the reads wait
// here, on the thread of their own queue, for their turn.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/file_lock.h"

namespace qo::app {

class FileTurns final : public platform::LockWait {
 public:
  // As a request arrives, in arrival order: its place, the number of requests of the other kind
  // that arrived before it.
  std::uint64_t edit_arrived();
  std::uint64_t read_arrived();

  // Runs an edit's body once the reads before its place are done; the edits come here one after
  // the other, in their order.
  template <class F>
  void edit(std::uint64_t place, F&& body) {
    begin_edit(place);
    run_then(&FileTurns::end_edit, body);
  }

  // Runs a read's body once the edits before its place are done or waiting for another program.
  template <class F>
  void read(std::uint64_t place, F&& body) {
    begin_read(place);
    run_then(&FileTurns::end_read, body);
  }

  // The edit in its turn waits for another program: the reads go ahead meanwhile.
  void waiting() override;
  void done_waiting() override;

 private:
  void begin_edit(std::uint64_t place);
  void end_edit();
  void begin_read(std::uint64_t place);
  void end_read();

  // Runs the body, then `end`, also when the body throws.
  template <class F>
  void run_then(void (FileTurns::*end)(), F& body) {
    try {
      body();
    } catch (...) {
      (this->*end)();
      throw;
    }
    (this->*end)();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t edits_arrived_ = 0;
  std::uint64_t edits_done_ = 0;
  std::uint64_t reads_arrived_ = 0;
  std::uint64_t reads_done_ = 0;
  // Reads in progress.
  std::size_t readers_ = 0;
  // An edit holds the file.
  bool editing_ = false;
  // The edit in its turn waits for another program and lets the reads go ahead.
  bool stepped_aside_ = false;
};

}  // namespace qo::app
