#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/host_errors.h"
#include "platform/process_list.h"

// The job supervisor program's bytes, carried in the back end (cmake/gen_job_supervisor.cmake).
extern "C" const unsigned char qo_job_supervisor_image[];
extern "C" const unsigned char qo_job_supervisor_image_end[];

namespace qo::platform {
namespace {

// Where the supervisor finds its two pipes and its own program file when it starts.
constexpr int kSupervisorControlFd = 3;
constexpr int kSupervisorReportFd = 4;
constexpr int kSupervisorImageFd = 5;
// Descriptors handed to a child are first moved at or above this, so placing them at their fixed
// numbers never overwrites one another.
constexpr int kFirstHandedFd = 10;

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

// Waits for the exit of `pid` on a thread of its own, so no zombie stays behind.
void collect_in_background(pid_t pid) {
  std::thread([pid] {
    int ignored = 0;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Moves `fd` at or above `kFirstHandedFd` (close-on-exec); -1 when that fails.
int move_high(int fd) {
  if (fd >= kFirstHandedFd) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstHandedFd);
  ::close(fd);
  return moved;
}

// The supervisor program as a sealed in-memory file, made on first use and kept open (close-on-
// exec) for the life of this process; -1 with errno set when it cannot be made.
int supervisor_image_fd() {
  static const int fd = [] {
    const int made =
        static_cast<int>(::memfd_create("qo-job-supervisor", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (made < 0) return -1;
    const unsigned char* data = qo_job_supervisor_image;
    std::size_t left =
        static_cast<std::size_t>(qo_job_supervisor_image_end - qo_job_supervisor_image);
    while (left > 0) {
      const ssize_t n = ::write(made, data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int err = n < 0 ? errno : EIO;
        ::close(made);
        errno = err;
        return -1;
      }
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    ::fcntl(made, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
    return move_high(made);
  }();
  return fd;
}

// Reads the supervisor's start report: 0, or the error number of the failed start.
int read_start_report(int fd) {
  int value = 0;
  std::size_t got = 0;
  while (got < sizeof value) {
    const ssize_t n = ::read(fd, reinterpret_cast<char*>(&value) + got, sizeof value - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return EIO;  // the supervisor ended without a word
    got += static_cast<std::size_t>(n);
  }
  return value;
}

// The pipes between the program and a child: its output and error streams, and for a supervised
// child the control and report pipes of its supervisor. Unopened ends are -1.
struct ChildPipes {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int control[2] = {-1, -1};
  int report[2] = {-1, -1};

  std::array<int*, 8> all() {
    return {&out[0], &out[1], &err[0], &err[1], &control[0], &control[1], &report[0], &report[1]};
  }
  void close_all() {
    for (int* fd : all()) close_fd(*fd);
  }
  // The ends the child holds, closed in this process once the child is started (or failed to).
  void close_child_ends() {
    close_fd(out[1]);
    close_fd(err[1]);
    close_fd(control[0]);
    close_fd(report[1]);
  }
};

// Opens the pipes the child needs; for a supervised child all of them above the descriptors it
// places at fixed numbers. 0, or the error with nothing left open.
int open_pipes(ChildPipes& pipes, ChildOutput output, bool supervised) {
  auto fail = [&] {
    int err = errno;
    pipes.close_all();
    return err;
  };
  if (output == ChildOutput::Pipe) {
    if (::pipe2(pipes.out, O_CLOEXEC) != 0 || ::pipe2(pipes.err, O_CLOEXEC) != 0) return fail();
  }
  if (supervised) {
    if (::pipe2(pipes.control, O_CLOEXEC) != 0 || ::pipe2(pipes.report, O_CLOEXEC) != 0) {
      return fail();
    }
    for (int* fd : pipes.all()) {
      if (*fd >= 0 && (*fd = move_high(*fd)) < 0) return fail();
    }
  }
  return 0;
}

// What the child starts with: standard input from /dev/null, its output to the pipes or to
// /dev/null, the supervisor's descriptors at their numbers, its folder, nothing else open; its
// own process group and a clean signal state. `image_fd` is the supervisor's program file for a
// supervised child, else -1.
void describe_spawn(SpawnSetup& setup, const ChildSpec& spec, ChildPipes& pipes, int image_fd) {
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (spec.output == ChildOutput::Pipe) {
    posix_spawn_file_actions_adddup2(&setup.actions, pipes.out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, pipes.err[1], STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  int first_closed = STDERR_FILENO + 1;
  if (image_fd >= 0) {
    posix_spawn_file_actions_adddup2(&setup.actions, pipes.control[0], kSupervisorControlFd);
    posix_spawn_file_actions_adddup2(&setup.actions, pipes.report[1], kSupervisorReportFd);
    posix_spawn_file_actions_adddup2(&setup.actions, image_fd, kSupervisorImageFd);
    first_closed = kSupervisorImageFd + 1;
  }
  if (spec.cwd) posix_spawn_file_actions_addchdir_np(&setup.actions, spec.cwd->c_str());
  // Nothing else this process holds open reaches the child, even a descriptor some library
  // opened without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, first_closed);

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
}

// The file to start and its argument and environment vectors, pointing into `spec` and into this
// object, which stays where it is made. A supervised child is started by its supervisor, given
// the file to run before the child's own argument vector.
class SpawnArguments {
 public:
  SpawnArguments(const ChildSpec& spec, bool supervised) : program_(spec.program.string()) {
    static const std::string kSupervisorName = "qo-job-supervisor";
    static const std::string kSupervisorFile =
        "/proc/self/fd/" + std::to_string(kSupervisorImageFd);
    argv_.reserve(spec.args.size() + 3);
    if (supervised) {
      argv_.push_back(const_cast<char*>(kSupervisorName.c_str()));
      argv_.push_back(const_cast<char*>(program_.c_str()));
    }
    for (const auto& arg : spec.args) argv_.push_back(const_cast<char*>(arg.c_str()));
    argv_.push_back(nullptr);
    if (!spec.environment) inherited_ = host_environment()->raw();
    const std::vector<std::string>& entries = spec.environment ? *spec.environment : inherited_;
    envp_.reserve(entries.size() + 1);
    for (const auto& entry : entries) envp_.push_back(const_cast<char*>(entry.c_str()));
    envp_.push_back(nullptr);
    file_ = supervised ? kSupervisorFile.c_str() : spec.program.c_str();
  }
  SpawnArguments(const SpawnArguments&) = delete;
  SpawnArguments& operator=(const SpawnArguments&) = delete;

  const char* file() const { return file_; }
  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  const std::string program_;
  std::vector<std::string> inherited_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
  const char* file_ = nullptr;
};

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
    supervised_ = std::exchange(other.supervised_, false);
    control_fd_ = std::exchange(other.control_fd_, -1);
    all_gone_fd_ = std::exchange(other.all_gone_fd_, -1);
    supervisor_collected_ = std::exchange(other.supervisor_collected_, false);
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
  close_fd(all_gone_fd_);
  if (supervised_) {
    // The supervisor ends every process of the child once its control pipe closes; it is never
    // killed itself, or what it adopted would be left behind.
    close_fd(control_fd_);
    if (pid_ > 0 && !poll_all_gone()) collect_in_background(pid_);
    supervised_ = false;
    supervisor_collected_ = false;
  } else if (pid_ > 0 && !collected_) {
    const pid_t pid = pid_;
    ::kill(pid, SIGKILL);
    int status = 0;
    // Not gone yet: collected off this thread so no zombie stays behind.
    if (::waitpid(pid, &status, WNOHANG) == 0) collect_in_background(pid);
  }
  pid_ = -1;
  collected_ = false;
}

void ChildProcess::disown() {
  if (pid_ > 0 && !collected_) collect_in_background(pid_);
  collected_ = true;
}

int ChildProcess::take_stdout() {
  return std::exchange(stdout_fd_, -1);
}
int ChildProcess::take_stderr() {
  return std::exchange(stderr_fd_, -1);
}
int ChildProcess::take_exit_fd() {
  // A supervised child's reports are still read here (`poll_exit`): the caller gets its own
  // descriptor of the same pipe to wait on.
  if (supervised_) return exit_fd_ < 0 ? -1 : ::fcntl(exit_fd_, F_DUPFD_CLOEXEC, 0);
  return std::exchange(exit_fd_, -1);
}

void ChildProcess::end_all() {
  close_fd(control_fd_);
}

int ChildProcess::take_all_gone_fd() {
  return std::exchange(all_gone_fd_, -1);
}

bool ChildProcess::poll_all_gone() {
  if (!supervised_ || pid_ <= 0) return true;
  if (supervisor_collected_) return true;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return false;
  supervisor_collected_ = true;
  return true;
}

ExitStatus ChildProcess::poll_exit() {
  if (pid_ <= 0) return {ExitState::WaitFailed, 0};
  if (supervised_) {
    if (collected_) return {ExitState::WaitFailed, 0};
    // The supervisor's report: the child's wait status, or the end of the pipe when the
    // supervisor is gone without one.
    int status = 0;
    ssize_t n;
    do {
      n = ::read(exit_fd_, &status, sizeof status);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {ExitState::Running, 0};
    collected_ = true;
    if (n != static_cast<ssize_t>(sizeof status)) return {ExitState::WaitFailed, 0};
    ExitStatus exit = status_from_wait(status);
    return exit.state == ExitState::Exited ? exit : ExitStatus{ExitState::WaitFailed, 0};
  }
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
  const bool supervised = spec.scope == ChildScope::Supervised;
  const int image_fd = supervised ? supervisor_image_fd() : -1;
  if (supervised && image_fd < 0) return errno_error(errno);

  ChildPipes pipes;
  if (int err = open_pipes(pipes, spec.output, supervised); err != 0) return errno_error(err);
  SpawnSetup setup;
  setup.actions_ready = posix_spawn_file_actions_init(&setup.actions) == 0;
  setup.attr_ready = posix_spawnattr_init(&setup.attr) == 0;
  if (!setup.actions_ready || !setup.attr_ready) {
    pipes.close_all();
    return errno_error(ENOMEM);
  }
  describe_spawn(setup, spec, pipes, image_fd);
  const SpawnArguments arguments(spec, supervised);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, arguments.file(), &setup.actions, &setup.attr, arguments.argv(),
                         arguments.envp());
  pipes.close_child_ends();
  if (rc != 0) {
    pipes.close_all();
    return errno_error(rc);
  }

  ChildProcess child;
  child.pid_ = pid;
  child.stdout_fd_ = pipes.out[0];
  child.stderr_fd_ = pipes.err[0];
  if (supervised) {
    child.supervised_ = true;
    child.control_fd_ = std::exchange(pipes.control[1], -1);
    child.exit_fd_ = std::exchange(pipes.report[0], -1);
    child.all_gone_fd_ = open_pidfd(pid);
    if (child.all_gone_fd_ < 0) return errno_error(errno);  // `child` ends the supervisor
    if (int start_error = read_start_report(child.exit_fd_); start_error != 0) {
      child.release();
      return errno_error(start_error);
    }
    ::fcntl(child.exit_fd_, F_SETFL, ::fcntl(child.exit_fd_, F_GETFL) | O_NONBLOCK);
    return child;
  }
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

// The process's short name as the kernel keeps it.
std::string command_name(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(file, name);
  return name;
}

// A child asked to end, held by its process descriptor.
struct HeldChild {
  pid_t pid = -1;
  int pidfd = -1;
};

// How often a wait looks at its clock again: a clock the caller moves (a test's) ends the wait
// within this much real time.
constexpr std::chrono::milliseconds kClockLook{50};

void signal_each(const std::vector<HeldChild>& held, int signal) {
  for (const HeldChild& child : held) {
    ::syscall(SYS_pidfd_send_signal, child.pidfd, signal, nullptr, 0);
  }
}

// Kills each child and, when it leads a process group of its own, that group: what a helper
// started under it goes too. The group is asked for while the child is known to run, so its
// number is still the child's.
void kill_each(const std::vector<HeldChild>& held) {
  for (const HeldChild& child : held) {
    pollfd ended{child.pidfd, POLLIN, 0};
    if (::poll(&ended, 1, 0) == 0 && ::getpgid(child.pid) == child.pid) {
      ::kill(-child.pid, SIGKILL);
    }
  }
  signal_each(held, SIGKILL);
}

// Waits until every child has ended or `deadline` on `clock` has come; answers the children still
// running then.
std::vector<HeldChild> wait_until(std::vector<HeldChild> held, const Clock& clock,
                                  Clock::time_point deadline) {
  while (!held.empty()) {
    const Clock::duration left = deadline - clock.now();
    const bool last_look = left <= Clock::duration::zero();
    const auto slice =
        last_look ? std::chrono::milliseconds(0)
                  : std::min(kClockLook, std::chrono::ceil<std::chrono::milliseconds>(left));
    std::vector<pollfd> watched;
    for (const HeldChild& child : held) watched.push_back({child.pidfd, POLLIN, 0});
    ::poll(watched.data(), watched.size(), static_cast<int>(slice.count()));
    std::vector<HeldChild> running;
    for (std::size_t i = 0; i < held.size(); ++i) {
      if (watched[i].revents != 0) {
        close_fd(held[i].pidfd);
      } else {
        running.push_back(held[i]);
      }
    }
    held = std::move(running);
    if (last_look) break;
  }
  return held;
}

}  // namespace

EndedChildren end_own_children(std::string_view name_prefix, const Clock& clock,
                               std::chrono::steady_clock::duration patience) {
  std::vector<HeldChild> held;
  for (pid_t pid : own_children()) {
    int pidfd = open_pidfd(pid);
    if (pidfd < 0) continue;
    if (command_name(pid).starts_with(name_prefix)) {
      held.push_back({pid, pidfd});
    } else {
      close_fd(pidfd);
    }
  }
  EndedChildren report;
  const auto asked = held.size();
  // Each patience counts from before its signal: whoever sees the signal's effect (a child that
  // reports it, a clock moved on by that report) finds the deadline already set.
  const Clock::time_point ask_deadline = clock.now() + patience;
  signal_each(held, SIGTERM);
  held = wait_until(std::move(held), clock, ask_deadline);
  report.ended = static_cast<int>(asked - held.size());
  const auto killed = held.size();
  const Clock::time_point kill_deadline = clock.now() + patience;
  kill_each(held);
  held = wait_until(std::move(held), clock, kill_deadline);
  report.killed = static_cast<int>(killed - held.size());
  report.left = static_cast<int>(held.size());
  for (HeldChild& child : held) close_fd(child.pidfd);
  return report;
}

}  // namespace qo::platform
