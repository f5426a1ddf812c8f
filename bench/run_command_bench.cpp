// Measures what the process runner adds to starting a program: runs /bin/true through
// run_command and through a bare posix_spawn + waitpid loop, and prints both and their ratio.
// The two loops take turns in rounds and the medians of the rounds are compared, so a busy
// machine slows both alike. Beside the time it counts how often the process's threads went to
// sleep per run (hand-overs between threads and waits for the child), which a busy machine does
// not change.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "platform/environment.h"
#include "process/run_command.h"

namespace {

using Clock = std::chrono::steady_clock;

// Processor time (user + system) this process and its waited-for children have used, in us.
double cpu_us() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    getrusage(who, &usage);
    total += usage.ru_utime.tv_sec * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_sec * 1e6 +
             usage.ru_stime.tv_usec;
  }
  return total;
}

// Times this process's threads went to sleep waiting (each a hand-over between threads or a wait
// for the child): unlike time, the count does not grow with the machine's load.
double waits() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_nvcsw);
}

// Wall-clock time, processor time and waits per run of one loop.
struct PerRun {
  double wall_us;
  double cpu_us;
  double waits;
};

template <class F>
PerRun timed(int runs, F loop) {
  const double cpu_start = cpu_us();
  const double waits_start = waits();
  const auto start = Clock::now();
  loop();
  return {std::chrono::duration<double, std::micro>(Clock::now() - start).count() / runs,
          (cpu_us() - cpu_start) / runs, (waits() - waits_start) / runs};
}

PerRun bare_spawn(int runs) {
  // The same environment the runner's children inherit, prepared before the clock starts.
  std::vector<std::string> entries = qo::platform::host_environment()->raw();
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  return timed(runs, [runs, &envp] {
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    for (int i = 0; i < runs; ++i) {
      pid_t pid = -1;
      if (posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()) != 0) std::abort();
      int status = 0;
      waitpid(pid, &status, 0);
    }
  });
}

qo::Task<bool> run_true_times(qo::Runtime& rt, int runs) {
  for (int i = 0; i < runs; ++i) {
    auto out = co_await qo::process::run_command(rt, qo::process::CommandSpec("/bin/true", {}),
                                                 nullptr, qo::platform::host_environment());
    if (!out.ok() || out->exitCode != 0) co_return false;
  }
  co_return true;
}

PerRun runner(qo::Runtime& rt, int runs) {
  return timed(runs, [&rt, runs] {
    if (!rt.block_on(run_true_times(rt, runs))) std::abort();
  });
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 500;
  const int rounds = 10;
  const int per_round = std::max(1, runs / rounds);
  qo::Runtime rt;
  bare_spawn(20);  // warm the page cache and the runtime's threads
  runner(rt, 20);
  std::vector<double> bare_wall, bare_cpu, bare_waits, runner_wall, runner_cpu, runner_waits;
  for (int round = 0; round < rounds; ++round) {
    const PerRun b = bare_spawn(per_round);
    const PerRun r = runner(rt, per_round);
    bare_wall.push_back(b.wall_us);
    bare_cpu.push_back(b.cpu_us);
    runner_wall.push_back(r.wall_us);
    runner_cpu.push_back(r.cpu_us);
    bare_waits.push_back(b.waits);
    runner_waits.push_back(r.waits);
  }
  std::printf(
      "runs: %d each, in %d rounds (medians of rounds; processor time includes the child's)\n"
      "posix_spawn+waitpid: %.1f us/run, processor %.1f us/run, %.1f waits/run\n"
      "run_command:         %.1f us/run, processor %.1f us/run, %.1f waits/run\n"
      "ratio: %.2fx (processor time %.2fx)\n",
      per_round * rounds, rounds, median(bare_wall), median(bare_cpu), median(bare_waits),
      median(runner_wall), median(runner_cpu), median(runner_waits),
      median(runner_wall) / median(bare_wall), median(runner_cpu) / median(bare_cpu));
  return 0;
}
