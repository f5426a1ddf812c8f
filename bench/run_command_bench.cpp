// Measures what the process runner adds to starting a program: runs /bin/true through
// run_command and through a bare posix_spawn + waitpid loop, and prints both and their ratio.
// The two loops take turns in rounds and the medians of the rounds are compared, so a busy
// machine slows both alike.

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "core/runtime.h"
#include "process/run_command.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double bare_spawn_us(int runs) {
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) {
    pid_t pid = -1;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) std::abort();
    int status = 0;
    waitpid(pid, &status, 0);
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / runs;
}

qo::Task<bool> run_true_times(qo::Runtime& rt, int runs) {
  for (int i = 0; i < runs; ++i) {
    auto out = co_await qo::process::run_command(rt, qo::process::CommandSpec("/bin/true", {}));
    if (!out.ok() || out->exitCode != 0) co_return false;
  }
  co_return true;
}

double runner_us(qo::Runtime& rt, int runs) {
  const auto start = Clock::now();
  if (!rt.block_on(run_true_times(rt, runs))) std::abort();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / runs;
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
  bare_spawn_us(20);  // warm the page cache and the runtime's threads
  runner_us(rt, 20);
  std::vector<double> bare;
  std::vector<double> runner;
  for (int round = 0; round < rounds; ++round) {
    bare.push_back(bare_spawn_us(per_round));
    runner.push_back(runner_us(rt, per_round));
  }
  const double bare_median = median(bare);
  const double runner_median = median(runner);
  std::printf(
      "runs: %d each, in %d rounds\nposix_spawn+waitpid: %.1f us/run (median of rounds)\n"
      "run_command: %.1f us/run (median of rounds)\nratio: %.2fx\n",
      per_round * rounds, rounds, bare_median, runner_median, runner_median / bare_median);
  return 0;
}
