/* The keeper of one run's processes. The runner starts it in place of the program; it starts the
 * program as its child and stays the sub-reaper of everything the program starts, so a process
 * that leaves the program's group or session, or whose parent has ended, is still its descendant.
 * When the runner lets go of the run (it closes the control descriptor, or it ends itself) every
 * descendant is ended and collected, and only then does this process exit: no process of the run
 * outlives it. When the program has ended and left nothing behind, it exits at once.
 *
 * Built as a small static program and carried inside the main program, so it needs no file of its
 * own next to it.
 *
 *   argv: the supervisor's name, the file to run, then the program's own argument vector.
 *   fd 3: the control descriptor (read end of a pipe; end of file means "end the run").
 *   fd 4: the report descriptor (write end of a pipe): first the start result (0 or the error
 *         number of the failed start), then the program's wait status when it exits; each an int
 *         in this machine's byte order.
 *   Every other descriptor above 2 is closed at once. Standard output and standard error are given
 *   to the program and closed here, so the runner sees them end when the program's processes let
 *   go of them. */

#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

enum { kControlFd = 3, kReportFd = 4, kMaxTree = 4096 };

static void report(int value) {
  ssize_t n;
  do {
    n = write(kReportFd, &value, sizeof value);
  } while (n < 0 && errno == EINTR);
}

/* Reads the whole of a small file under /proc into `buffer` (zero-terminated). */
static size_t read_small_file(const char* path, char* buffer, size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t filled = 0;
  while (filled + 1 < size) {
    ssize_t n = read(fd, buffer + filled, size - 1 - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += (size_t)n;
  }
  close(fd);
  buffer[filled] = '\0';
  return filled;
}

struct Tree {
  pid_t pids[kMaxTree];
  int count;
};

/* Appends the children of `pid`, as listed per thread, stopping each so it forks no more while
 * the tree is walked. */
static void add_children(pid_t pid, struct Tree* tree) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
  DIR* tasks = opendir(path);
  if (tasks == NULL) return;
  struct dirent* task;
  while ((task = readdir(tasks)) != NULL) {
    if (task->d_name[0] == '.') continue;
    char children_path[320];
    snprintf(children_path, sizeof children_path, "/proc/%d/task/%s/children", (int)pid,
             task->d_name);
    static char children[16384];
    read_small_file(children_path, children, sizeof children);
    char* cursor = children;
    for (;;) {
      char* end = NULL;
      long child = strtol(cursor, &end, 10);
      if (end == cursor || tree->count >= kMaxTree) break;
      if (child > 0) {
        kill((pid_t)child, SIGSTOP);
        tree->pids[tree->count++] = (pid_t)child;
      }
      cursor = end;
    }
  }
  closedir(tasks);
}

/* Ends every descendant and collects them all. A process whose parent is ended comes to this one
 * (the sub-reaper), so the walk is repeated until no child is left at all. */
static void end_all_descendants(void) {
  static struct Tree tree;
  for (;;) {
    tree.count = 0;
    add_children(getpid(), &tree);
    for (int walked = 0; walked < tree.count; ++walked) add_children(tree.pids[walked], &tree);
    for (int i = 0; i < tree.count; ++i) kill(tree.pids[i], SIGKILL);
    int status;
    pid_t gone;
    do {
      gone = waitpid(-1, &status, __WALL);
    } while (gone < 0 && errno == EINTR);
    if (gone < 0) return; /* no child left */
    while (waitpid(-1, &status, WNOHANG | __WALL) > 0) {
    }
  }
}

int main(int argc, char** argv) {
  if (argc < 3) return 127;
  /* Nothing of the runner's beyond the two pipes and the standard streams stays open here. */
  closefrom(kReportFd + 1);
  fcntl(kControlFd, F_SETFD, FD_CLOEXEC);
  fcntl(kReportFd, F_SETFD, FD_CLOEXEC);
  if (prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
    report(errno);
    return 127;
  }

  sigset_t child_signal;
  sigemptyset(&child_signal);
  sigaddset(&child_signal, SIGCHLD);
  sigprocmask(SIG_BLOCK, &child_signal, NULL);
  int child_events = signalfd(-1, &child_signal, SFD_CLOEXEC | SFD_NONBLOCK);
  if (child_events < 0) {
    report(errno);
    return 127;
  }

  /* The program gets a clean signal state, whatever this process blocks. */
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t empty_mask;
  sigemptyset(&empty_mask);
  sigset_t all_signals;
  sigfillset(&all_signals);
  posix_spawnattr_setsigmask(&attr, &empty_mask);
  posix_spawnattr_setsigdefault(&attr, &all_signals);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t program = -1;
  int rc = posix_spawn(&program, argv[1], NULL, &attr, argv + 2, environ);
  posix_spawnattr_destroy(&attr);
  report(rc);
  if (rc != 0) return 127;

  /* The program holds the output pipes now; this process lets go of them. */
  int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd >= 0) {
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    close(null_fd);
  }

  int program_running = 1;
  for (;;) {
    struct pollfd watched[2] = {{kControlFd, POLLIN, 0}, {child_events, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[1].revents != 0) {
      struct signalfd_siginfo info;
      while (read(child_events, &info, sizeof info) > 0) {
      }
      int status;
      pid_t gone;
      while ((gone = waitpid(-1, &status, WNOHANG | __WALL)) > 0) {
        if (gone == program && program_running) {
          program_running = 0;
          report(status);
        }
      }
      /* The program has ended and left nothing behind (what it left would be a child here by
       * now): nothing is left to end, and nothing can start any more. */
      if (!program_running && gone < 0 && errno == ECHILD) return 0;
    }
    /* The runner writes nothing: readable or hung up both mean it has let go of the run. */
    if (watched[0].revents != 0) break;
  }
  end_all_descendants();
  return 0;
}
