#pragma once

// Another process that holds a lock file the way the program's processes take it (an exclusive
// `flock`), until the test lets it go; and a `LockWait` that records when a waiter starts and ends
// waiting, for a test to decide on.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_lock.h"

namespace qo::testing {

class HeldLock {
 public:
  // Returns once the child holds the lock (see `held`).
  explicit HeldLock(const std::filesystem::path& lock_file) {
    int ready[2];
    int release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe";
      return;
    }
    const std::string name = lock_file.string();
    pid_t pid = ::fork();
    if (pid == 0) {
      // Only calls a forked child of a threaded process may make.
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      char byte = 'L';
      if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
      // Until the test writes or closes its end; the lock goes with the process.
      (void)!::read(release[0], &byte, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    if (pid < 0) {
      ADD_FAILURE() << "fork";
      ::close(ready[0]);
      return;
    }
    pid_ = pid;
    char byte = 0;
    held_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  ~HeldLock() { release(); }

  bool held() const { return held_; }

  // Lets the lock go; returns once the child, and so its lock, is gone.
  void release() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    held_ = false;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

// Records the first wait it is told of.
class RecordedLockWait final : public platform::LockWait {
 public:
  void waiting() override {
    if (!told_.exchange(true)) started_.set_value();
  }
  void done_waiting() override { over_ = true; }

  // Returns once a waiter has started waiting.
  void wait_until_waiting() const { started_future_.wait(); }
  // Whether that wait is over (the lock taken or given up).
  bool over() const { return over_; }

 private:
  std::promise<void> started_;
  std::shared_future<void> started_future_ = started_.get_future().share();
  std::atomic<bool> told_ = false;
  std::atomic<bool> over_ = false;
};

}  // namespace qo::testing
