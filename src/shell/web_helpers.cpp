#include "shell/web_helpers.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qo::shell {
namespace {

// The direct children of this process, as each of its threads lists them.
std::vector<pid_t> own_children() {
  std::vector<pid_t> children;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream list(task.path() / "children");
    for (pid_t pid; list >> pid;) children.push_back(pid);
  }
  return children;
}

// The process's command name: the web view's helpers are "WebKitWebProcess" and
// "WebKitNetworkProcess", cut to the kernel's 15 characters.
std::string command_name(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(file, name);
  return name;
}

// Kills the process the descriptor stands for and waits until it has ended.
void kill_and_wait(int pidfd) {
  if (::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) != 0) return;
  pollfd ended{pidfd, POLLIN, 0};
  while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

void end_web_helpers() {
  for (pid_t pid : own_children()) {
    // Held by a descriptor before its name is looked at, so a number used again by another
    // process can never be the one killed.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) continue;
    if (command_name(pid).starts_with("WebKit")) kill_and_wait(pidfd);
    ::close(pidfd);
  }
}

}  // namespace qo::shell
