#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <thread>

#include "platform/environment.h"
#include "platform/process_list.h"

namespace qo::platform {
namespace {

AppError errno_error(int err) {
  return AppError::io(std::error_code(err, std::system_category()));
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int open_pidfd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

ExitStatus status_from_wait(int status) {
  if (WIFEXITED(status)) return {ExitState::Exited, WEXITSTATUS(status)};
  if (WIFSIGNALED(status)) return {ExitState::Exited, 128 + WTERMSIG(status)};
  return {ExitState::Running, 0};
}

// Owns the resources spawn needs until the child is running.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  bool actions_ready = false;
  bool attr_ready = false;
  ~SpawnSetup() {
    if (actions_ready) posix_spawn_file_actions_destroy(&actions);
    if (attr_ready) posix_spawnattr_destroy(&attr);
  }
};

// The parent of each process of one snapshot of the process list.
std::map<pid_t, pid_t> parent_table() {
  std::map<pid_t, pid_t> parents;
  for (const ProcessEntry& process : list_processes()) {
    if (process.parent)
      parents[static_cast<pid_t>(process.pid)] = static_cast<pid_t>(*process.parent);
  }
  return parents;
}

std::set<pid_t> descendants_of(pid_t root, const std::map<pid_t, pid_t>& parents) {
  std::set<pid_t> found;
  std::vector<pid_t> frontier{root};
  while (!frontier.empty()) {
    pid_t current = frontier.back();
    frontier.pop_back();
    for (const auto& [pid, ppid] : parents) {
      if (ppid == current && found.insert(pid).second) frontier.push_back(pid);
    }
  }
  return found;
}

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept {
  *this = std::move(other);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    exit_fd_ = std::exchange(other.exit_fd_, -1);
    stdout_fd_ = std::exchange(other.stdout_fd_, -1);
    stderr_fd_ = std::exchange(other.stderr_fd_, -1);
    collected_ = std::exchange(other.collected_, false);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  release();
}

void ChildProcess::release() {
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
  close_fd(exit_fd_);
  if (pid_ > 0 && !collected_) {
    const pid_t pid = pid_;
    ::kill(pid, SIGKILL);
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      // Not gone yet: collect it off this thread so no zombie stays behind.
      std::thread([pid] {
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    }
  }
  pid_ = -1;
  collected_ = false;
}

void ChildProcess::disown() {
  if (pid_ > 0 && !collected_) {
    const pid_t pid = pid_;
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  collected_ = true;
}

int ChildProcess::take_stdout() {
  return std::exchange(stdout_fd_, -1);
}
int ChildProcess::take_stderr() {
  return std::exchange(stderr_fd_, -1);
}
int ChildProcess::take_exit_fd() {
  return std::exchange(exit_fd_, -1);
}

ExitStatus ChildProcess::poll_exit() {
  if (pid_ <= 0) return {ExitState::WaitFailed, 0};
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return {ExitState::Running, 0};
  if (got < 0) {
    collected_ = true;  // nothing left to collect: never kill this id later
    return {ExitState::WaitFailed, 0};
  }
  ExitStatus exit = status_from_wait(status);
  if (exit.state == ExitState::Exited) collected_ = true;
  return exit;
}

Result<ChildProcess> spawn_child(const ChildSpec& spec) {
  for (const auto& arg : spec.args) {
    if (arg.find('\0') != std::string::npos) return errno_error(EINVAL);
  }
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  auto close_pipes = [&] {
    for (int* fd : {&out_pipe[0], &out_pipe[1], &err_pipe[0], &err_pipe[1]}) close_fd(*fd);
  };
  if (spec.output == ChildOutput::Pipe) {
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
      int err = errno;
      close_pipes();
      return errno_error(err);
    }
  }

  SpawnSetup setup;
  setup.actions_ready = posix_spawn_file_actions_init(&setup.actions) == 0;
  setup.attr_ready = posix_spawnattr_init(&setup.attr) == 0;
  if (!setup.actions_ready || !setup.attr_ready) {
    close_pipes();
    return errno_error(ENOMEM);
  }
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (spec.output == ChildOutput::Pipe) {
    posix_spawn_file_actions_adddup2(&setup.actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err_pipe[1], STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (spec.cwd) posix_spawn_file_actions_addchdir_np(&setup.actions, spec.cwd->c_str());
  // Nothing else this process holds open reaches the child, even a descriptor some library
  // opened without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

  // Its own process group (so the tree can be ended as one), and a clean signal state: whatever
  // this process blocks or ignores is not passed on.
  sigset_t empty_mask;
  sigemptyset(&empty_mask);
  sigset_t all_signals;
  sigfillset(&all_signals);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setsigmask(&setup.attr, &empty_mask);
  posix_spawnattr_setsigdefault(&setup.attr, &all_signals);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(spec.args.size() + 1);
  for (const auto& arg : spec.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> inherited;
  if (!spec.environment) inherited = host_environment()->raw();
  const std::vector<std::string>& entries = spec.environment ? *spec.environment : inherited;
  std::vector<char*> envp;
  envp.reserve(entries.size() + 1);
  for (const auto& entry : entries) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, spec.program.c_str(), &setup.actions, &setup.attr, argv.data(),
                         envp.data());
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  if (rc != 0) {
    close_pipes();
    return errno_error(rc);
  }

  ChildProcess child;
  child.pid_ = pid;
  child.stdout_fd_ = out_pipe[0];
  child.stderr_fd_ = err_pipe[0];
  child.exit_fd_ = open_pidfd(pid);
  if (child.exit_fd_ < 0) {
    int err = errno;
    return errno_error(err);  // `child` is dropped here: killed and collected
  }
  return child;
}

void kill_process_tree(int pid) {
  if (pid <= 0) return;
  // Freeze the group and every descendant found, looking again until no new one appears, so a
  // process cannot fork a new child while the tree is being collected.
  ::kill(-pid, SIGSTOP);
  ::kill(pid, SIGSTOP);
  std::set<pid_t> tree;
  for (int round = 0; round < 8; ++round) {
    bool grew = false;
    for (pid_t found : descendants_of(pid, parent_table())) {
      if (tree.insert(found).second) {
        ::kill(found, SIGSTOP);
        grew = true;
      }
    }
    if (!grew) break;
  }
  ::kill(-pid, SIGKILL);
  for (pid_t member : tree) ::kill(member, SIGKILL);
  ::kill(pid, SIGKILL);
}

}  // namespace qo::platform
