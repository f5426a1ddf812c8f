#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace qo::platform {

enum class ChildOutput {
  Pipe,  // standard output and standard error each go to a pipe the caller reads
  Null,  // both go to the null device
};

// Which processes belong to a child.
enum class ChildScope {
  // The child leads a process group of its own; `kill_process_tree` ends what it can find of it.
  Group,
  // The child runs under a supervisor of its own (a small helper process between this process and
  // the child) that adopts every process the child leaves behind: a descendant in another group
  // or session, or one whose parent has ended, still belongs to the child. `end_all` (or dropping
  // the child) ends all of them; the supervisor exits only once none is left.
  Supervised,
};

// What to start. Standard input is always the null device.
struct ChildSpec {
  std::filesystem::path program;  // the file to run, as found by the caller
  std::vector<std::string> args;  // the argument vector, the name the program sees first
  std::optional<std::filesystem::path> cwd;
  // "NAME=value" entries; absent: the running process's environment is inherited.
  std::optional<std::vector<std::string>> environment;
  ChildOutput output = ChildOutput::Pipe;
  ChildScope scope = ChildScope::Group;
};

enum class ExitState { Running, Exited, WaitFailed };

struct ExitStatus {
  ExitState state = ExitState::Running;
  // The exit code; for a child ended by a signal, 128 plus the signal number, as shells report it.
  int code = 0;
};

// A started child. It leads a process group of its own, so that its whole tree can be ended
// together. Dropping a child of the group scope before its exit was collected kills the child (not
// its descendants) and collects it in the background; dropping a supervised child ends every
// process it started. Descriptors are close-on-exec in this process and a child gets only its
// three standard streams, so children started at the same time never hold each other's pipes.
class ChildProcess {
 public:
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The process to end with `kill_process_tree` (for a supervised child: its supervisor).
  int pid() const { return pid_; }
  // A descriptor that becomes readable when the child exits.
  int exit_fd() const { return exit_fd_; }
  // The read ends of the output pipes; the caller owns what it takes (-1 when there is none).
  int take_stdout();
  int take_stderr();
  // The exit descriptor, owned by the caller from now on (`exit_fd()` is then -1).
  int take_exit_fd();

  // Collects the exit without waiting.
  ExitStatus poll_exit();
  bool exit_collected() const { return collected_; }

  // Leaves the child running on its own: it is no longer killed when dropped, and its exit is
  // collected in the background whenever it comes. Not for a supervised child.
  void disown();

  // A supervised child only. Ends the child and every process it started (they are ended and
  // collected by the supervisor, which then exits); `all_gone_fd` becomes readable once that is
  // done. Also after the child's own exit, for what it left behind. Does not wait.
  void end_all();
  // A descriptor that becomes readable when no process of a supervised child is left (-1 for a
  // child of the group scope); owned by the caller from now on.
  int take_all_gone_fd();
  // Collects the supervisor without waiting: true once it has exited, and with it every process
  // of the child.
  bool poll_all_gone();

 private:
  friend Result<ChildProcess> spawn_child(const ChildSpec& spec);
  ChildProcess() = default;
  void release();

  int pid_ = -1;
  int exit_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  bool collected_ = false;
  // A supervised child: `pid_` is the supervisor's, `exit_fd_` the pipe on which it reports the
  // child's start and exit; closing `control_fd_` tells it to end everything.
  bool supervised_ = false;
  int control_fd_ = -1;
  int all_gone_fd_ = -1;
  bool supervisor_collected_ = false;
};

// Starts the child. A program that does not exist answers the Io error "no such file or
// directory" (`io_code()` is ENOENT), so the caller can name the program it was asked for.
Result<ChildProcess> spawn_child(const ChildSpec& spec);

// Ends the process `pid` and all its descendants: the members of its process group and, found
// through /proc, descendants that moved to groups of their own. The tree is stopped first, so
// nothing forks away while it is collected. Blocks briefly; never fails.
void kill_process_tree(int pid);

class Clock;

// How the processes asked to end by `end_own_children` went.
struct EndedChildren {
  int ended = 0;   // ended when asked to (SIGTERM)
  int killed = 0;  // ended only once killed (SIGKILL), with their process group when they lead one
  int left = 0;    // still there when the wait gave up on them
};

// Ends the direct children of this process whose name (the kernel's short name, at most 15
// bytes) begins with `name_prefix`: each is asked to end; those still there after `patience` on
// `clock` are killed and waited for as long again; any still there then are left running. So a
// child that never ends holds the caller for at most twice `patience`. Each is held by a process
// descriptor before its name is read, so a number used again by another process is never the one
// ended. Never fails.
EndedChildren end_own_children(std::string_view name_prefix, const Clock& clock,
                               std::chrono::steady_clock::duration patience);

}  // namespace qo::platform
