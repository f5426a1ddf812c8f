#pragma once

// The points where a kill takes effect in a process: the entry and the exit of each of its system
// calls. A test runs work in a child process stopped at each of them in turn and looks, at each, at
// what a kill there would leave behind.

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

namespace qo::testing {

// Runs `work` in a child process (forked: it sees what the test set up) and calls `at_stop` at each
// system call's entry and exit, the child stopped there. True when the work ran to its end and
// answered true.
inline bool at_each_system_call(const std::function<bool()>& work,
                                const std::function<void()>& at_stop) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    ::_exit(work() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return false;
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int pass_on = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, child, nullptr, pass_on);
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) break;
    pass_on = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_on = WSTOPSIG(status);  // a signal for the child, not a system call
      continue;
    }
    at_stop();
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qo::testing
