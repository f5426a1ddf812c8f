#pragma once

// The queues of the blocking commands (dispatcher.h): bodies that wait for the desktop or the disk
// off the UI thread. The bodies in one queue run one at a time, in the order the requests arrived,
// as they would on the UI thread; the queues run beside each other on the runtime's blocking pool.
// So a body that waits (for a file another program holds, for the desktop's handler) holds up
// only the bodies that touch the same thing, and the blocking commands together never hold more
// than one thread of the pool per queue, however many requests arrive.

#include <cstdint>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/strand.hpp>

#include "app/file_turns.h"

namespace qo::app {

// What a blocking command touches, which names its queue.
enum class BlockingQueue {
  // Hands a target to the desktop's handler and waits for its verdict. The handler gets the
  // targets in the order the user asked for them.
  Desktop,
  // Edits Codex CLI's config.toml (apply, restore). The edits and the reads of the file take
  // their turns together (file_turns.h): an edit may wait for another program to let the file go,
  // and the reads need not wait behind it.
  CodexConfigEdits,
  // Reads config.toml and lists its backups (status).
  CodexConfigReads,
  // Reads a downloaded file whole to compare it with the digest it was downloaded with.
  Downloads,
  // Builds the diagnostic report from what it reads of the machine.
  Report,
};

// Where a request stands among those that touch the same thing; taken as it arrives.
struct QueuePlace {
  BlockingQueue queue;
  // Its place among the edits and reads of config.toml.
  std::uint64_t place = 0;
};

class BlockingQueues {
 public:
  explicit BlockingQueues(const boost::asio::any_io_executor& pool)
      : desktop_(boost::asio::make_strand(pool)),
        codex_config_edits_(boost::asio::make_strand(pool)),
        codex_config_reads_(boost::asio::make_strand(pool)),
        downloads_(boost::asio::make_strand(pool)),
        report_(boost::asio::make_strand(pool)) {}

  // Where the bodies of `queue` run.
  boost::asio::any_io_executor executor(BlockingQueue queue) const {
    switch (queue) {
      case BlockingQueue::Desktop: return desktop_;
      case BlockingQueue::CodexConfigEdits: return codex_config_edits_;
      case BlockingQueue::CodexConfigReads: return codex_config_reads_;
      case BlockingQueue::Downloads: return downloads_;
      case BlockingQueue::Report: return report_;
    }
    return desktop_;
  }

  // Called as the request arrives, in arrival order, before its body is handed to its queue.
  QueuePlace arrive(BlockingQueue queue) {
    switch (queue) {
      case BlockingQueue::CodexConfigEdits: return {queue, codex_config_turns_.edit_arrived()};
      case BlockingQueue::CodexConfigReads: return {queue, codex_config_turns_.read_arrived()};
      default: return {queue};
    }
  }

  // Runs a body of the queue in its turn.
  template <class F>
  void in_turn(const QueuePlace& at, F&& body) {
    switch (at.queue) {
      case BlockingQueue::CodexConfigEdits: return codex_config_turns_.edit(at.place, body);
      case BlockingQueue::CodexConfigReads: return codex_config_turns_.read(at.place, body);
      default: return body();
    }
  }

  // What an edit of config.toml tells while it waits for another program.
  platform::LockWait& codex_config_lock_wait() { return codex_config_turns_; }

 private:
  using Strand = boost::asio::strand<boost::asio::any_io_executor>;
  Strand desktop_;
  Strand codex_config_edits_;
  Strand codex_config_reads_;
  Strand downloads_;
  Strand report_;
  FileTurns codex_config_turns_;
};

}  // namespace qo::app
