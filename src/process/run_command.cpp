#include "process/run_command.h"

#include <array>
#include <cerrno>
#include <deque>
#include <memory>
#include <utility>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/program_lookup.h"
#include "process/fresh_env.h"
#include "process/output_lines.h"

namespace qo::process {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using Strand = asio::any_io_executor;  // the run's strand
constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

// How long the end of the child's processes is awaited once they have been told to end.
constexpr std::chrono::seconds kExitAfterKillWait{5};
// Reads through buffers of this size, so lines reach the runner while the program runs.
constexpr std::size_t kReadBufferBytes = 8 * 1024;
// A time limit longer than this is as good as none (and keeps the deadline from overflowing).
constexpr std::chrono::hours kLongestLimit{24 * 365 * 100};
// How long a start that found the program out of descriptors or processes is tried again, while
// other runs give theirs back, and how often.
constexpr std::chrono::seconds kExhaustedStartWait{3};
constexpr std::chrono::milliseconds kExhaustedStartRetry{50};

// The start failed for want of descriptors or processes: a state of this program and machine,
// not of the program to run.
bool out_of_resources(const AppError& error) {
  const int code = error.io_code().value();
  return error.kind() == AppError::Kind::Io &&
         error.io_code().category() == std::system_category() &&
         (code == EMFILE || code == ENFILE || code == EAGAIN || code == ENOMEM);
}

struct ReceivedLine {
  StreamKind stream;
  std::string text;
};

// What the runner shares with its two readers and the exit watcher. Everything here is touched
// only on the run's strand, so nothing needs a lock; the readers' lines wait in `lines` (the
// channel between readers and runner) and every change wakes the runner through `poke`. The
// runner is resumed by a handler posted to the strand it already runs on, not through a
// cancelled timer: that would wake another worker thread for every line.
struct RunShared : std::enable_shared_from_this<RunShared> {
  explicit RunShared(const Strand& strand)
      : strand(strand),
        limit(strand),
        out(strand),
        err(strand),
        exit_watch(strand),
        all_gone_watch(strand) {}

  Strand strand;
  asio::steady_timer limit;  // rings at the deadline the runner currently waits for
  Clock::time_point limit_at = Clock::time_point::max();
  std::optional<asio::any_completion_handler<void()>> waiter;
  asio::posix::stream_descriptor out;
  asio::posix::stream_descriptor err;
  asio::posix::stream_descriptor exit_watch;
  asio::posix::stream_descriptor all_gone_watch;
  std::optional<platform::ChildProcess> child;

  std::deque<ReceivedLine> lines;
  int open_readers = 0;
  bool exited = false;
  EndScope spec_ends = EndScope::Tree;
  bool all_gone = false;  // no process of the run is left (when it ends every process)
  platform::ExitStatus exit;
  bool listening = true;  // false once the runner has stopped taking lines

  void poke() {
    if (!waiter) return;
    auto resume = std::move(*waiter);
    waiter.reset();
    asio::post(strand, std::move(resume));
  }

  // Sleeps until something changes or `until` passes.
  Task<void> wait_until(Clock::time_point until) {
    if (until != limit_at) {
      limit_at = until;
      limit.expires_at(until);
      limit.async_wait(LimitAlarm{weak_from_this()});
    }
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this](auto resume) { waiter.emplace(std::move(resume)); }, asio::use_awaitable);
  }

  bool channel_closed() const { return open_readers == 0 && lines.empty(); }

  // Wakes the runner when the limit it waits for passes. The runner's pending resumption is kept
  // by the run itself, so when the runtime shuts down and destroys this alarm without ever
  // calling it, the alarm drops that resumption: the runner then ends (and kills its child)
  // instead of staying parked in a cycle that nothing would ever free.
  struct LimitAlarm {
    std::weak_ptr<RunShared> run;  // empty once moved from
    bool called = false;

    LimitAlarm(std::weak_ptr<RunShared> run) : run(std::move(run)) {}
    LimitAlarm(LimitAlarm&&) noexcept = default;
    LimitAlarm& operator=(LimitAlarm&&) = delete;
    ~LimitAlarm() {
      if (called) return;
      if (auto alive = run.lock()) alive->waiter.reset();
    }
    void operator()(boost::system::error_code ec) {
      called = true;
      if (ec) return;
      if (auto alive = run.lock()) alive->poke();
    }
  };
};

// The reader task of one output stream.
Task<void> read_output_lines(std::shared_ptr<RunShared> run, asio::posix::stream_descriptor& pipe,
                             StreamKind stream) {
  std::array<char, kReadBufferBytes> buffer;
  LineSplitter splitter(kMaxKeptOutputBytes);
  const auto deliver = [&](std::string line) {
    if (!run->listening) return;
    run->lines.push_back({stream, std::move(line)});
    run->poke();
  };
  for (;;) {
    auto [ec, n] = co_await pipe.async_read_some(asio::buffer(buffer), kAsTuple);
    if (n > 0) splitter.feed(std::string_view(buffer.data(), n), deliver);
    if (ec == asio::error::eof) {
      splitter.finish(deliver);
      break;
    }
    // Any other error (including the runner closing the pipe) ends the stream silently.
    if (ec || !run->listening) break;
  }
  --run->open_readers;
  run->poke();
}

Task<void> watch_exit(std::shared_ptr<RunShared> run) {
  for (;;) {
    auto [ec] =
        co_await run->exit_watch.async_wait(asio::posix::descriptor_base::wait_read, kAsTuple);
    if (ec == asio::error::operation_aborted) co_return;
    platform::ExitStatus status = run->child->poll_exit();
    if (status.state == platform::ExitState::Running && !ec) continue;
    run->exit = status;
    run->exited = true;
    run->poke();
    co_return;
  }
}

Task<void> watch_all_gone(std::shared_ptr<RunShared> run) {
  for (;;) {
    auto [ec] =
        co_await run->all_gone_watch.async_wait(asio::posix::descriptor_base::wait_read, kAsTuple);
    if (ec == asio::error::operation_aborted) co_return;
    if (!run->child->poll_all_gone() && !ec) continue;
    run->all_gone = true;
    run->poke();
    co_return;
  }
}

// Keeps the lines of a plain run, or hands them to the command's line sink.
class OutputCollector {
 public:
  explicit OutputCollector(const LineSink& sink) : sink_(sink) {}

  void add(ReceivedLine line) {
    if (sink_) {
      sink_(line.stream, line.text);
      return;
    }
    Kept& kept = line.stream == StreamKind::Stdout ? stdout_ : stderr_;
    if (kept.cut) return;
    if (kept.text.size() + line.text.size() + 1 > kMaxKeptOutputBytes) {
      kept.text.append(kOutputCutLine).push_back('\n');
      kept.cut = true;
      return;
    }
    kept.text.append(line.text).push_back('\n');
  }

  std::string take_stdout() { return std::move(stdout_.text); }
  std::string take_stderr() { return std::move(stderr_.text); }

 private:
  struct Kept {
    std::string text;
    bool cut = false;
  };
  const LineSink& sink_;
  Kept stdout_;
  Kept stderr_;
};

enum class RunEnd { Exited, TimedOut, Cancelled };

// Ends the run's processes on a time-out or a cancel, and waits (boundedly) until they are gone.
// A run that ends every process tells the supervisor and waits for it; otherwise the tree is
// walked here on the run's strand, not on another thread, so the exit watcher cannot collect the
// child (and free its id for reuse) while it is being ended; that takes a few milliseconds and
// only happens on a time-out or a cancel. Failures are ignored: the run ends with its late-output
// window regardless.
Task<void> end_process_tree(RunShared& run) {
  const bool every = run.spec_ends == EndScope::EveryProcess;
  if (every ? run.all_gone : run.exited) co_return;
  if (every)
    run.child->end_all();
  else
    platform::kill_process_tree(run.child->pid());
  const auto give_up = Clock::now() + kExitAfterKillWait;
  while (!(every ? run.all_gone : run.exited) && Clock::now() < give_up)
    co_await run.wait_until(give_up);
}

// Starts the command. Out of descriptors or processes, the start is tried again while other runs
// give theirs back; if that does not come, the run fails alone with that error. `start` is when
// the start that counts was made.
Task<Result<platform::ChildProcess>> start_child(const CommandSpec& spec,
                                                 const platform::Environment& inherited,
                                                 Clock::time_point& start) {
  const Strand strand = co_await asio::this_coro::executor;
  start = Clock::now();
  auto started = spawn_command(spec, inherited);
  const auto give_up = start + kExhaustedStartWait;
  while (!started.ok() && out_of_resources(started.error()) && Clock::now() < give_up) {
    asio::steady_timer pause(strand, kExhaustedStartRetry);
    co_await pause.async_wait(kAsTuple);
    start = Clock::now();
    started = spawn_command(spec, inherited);
  }
  co_return started;
}

// The run of a started child, its two readers and its exit watchers under way on the strand.
std::shared_ptr<RunShared> watch_child(const Strand& strand, EndScope ends,
                                       platform::ChildProcess started) {
  auto run = std::make_shared<RunShared>(strand);
  run->out.assign(started.take_stdout());
  run->err.assign(started.take_stderr());
  run->exit_watch.assign(started.take_exit_fd());
  run->spec_ends = ends;
  if (ends == EndScope::EveryProcess) run->all_gone_watch.assign(started.take_all_gone_fd());
  run->child.emplace(std::move(started));
  run->open_readers = 2;
  asio::co_spawn(strand, read_output_lines(run, run->out, StreamKind::Stdout), asio::detached);
  asio::co_spawn(strand, read_output_lines(run, run->err, StreamKind::Stderr), asio::detached);
  asio::co_spawn(strand, watch_exit(run), asio::detached);
  if (ends == EndScope::EveryProcess) asio::co_spawn(strand, watch_all_gone(run), asio::detached);
  return run;
}

// Takes the child's lines until the time limit, the cancel signal or the child's exit ends the
// run. Whenever the runner wakes it looks, in this order, at the time limit, the cancel signal,
// the child's exit and the next line; the first that is ready decides.
Task<RunEnd> follow_run(RunShared& run, OutputCollector& output, Clock::time_point deadline,
                        const CancelReceiver* cancel) {
  for (;;) {
    if (Clock::now() >= deadline) co_return RunEnd::TimedOut;
    if (cancel != nullptr && cancel->is_cancelled()) co_return RunEnd::Cancelled;
    if (run.exited) co_return RunEnd::Exited;
    if (!run.lines.empty()) {
      output.add(std::move(run.lines.front()));
      run.lines.pop_front();
      continue;
    }
    co_await run.wait_until(deadline);
  }
}

// Late output: lines already received are taken; then waits until both streams end or the
// collection deadline passes.
Task<void> collect_late_output(RunShared& run, OutputCollector& output,
                               Clock::time_point collect_until) {
  for (;;) {
    while (!run.lines.empty()) {
      output.add(std::move(run.lines.front()));
      run.lines.pop_front();
    }
    if (run.channel_closed() || Clock::now() >= collect_until) co_return;
    co_await run.wait_until(collect_until);
  }
}

// Stops the readers and the watchers; a run that ends every process ends what the program left
// behind first.
Task<void> close_run(RunShared& run) {
  // One reader may still be blocked on a pipe held open by an orphaned grandchild.
  run.listening = false;
  boost::system::error_code ignored;
  run.out.close(ignored);
  run.err.close(ignored);
  if (run.spec_ends == EndScope::EveryProcess) co_await end_process_tree(run);
  run.exit_watch.close(ignored);
  run.all_gone_watch.close(ignored);
  run.limit.cancel();
}

Task<Result<CommandOutput>> run_on_strand(CommandSpec spec, const CancelReceiver* cancel,
                                          std::shared_ptr<const platform::Environment> inherited) {
  const Strand strand = co_await asio::this_coro::executor;
  Clock::time_point start;
  auto started = co_await start_child(spec, *inherited, start);
  if (!started.ok()) co_return std::move(started).error();
  auto run = watch_child(strand, spec.ends, std::move(*started));

  const auto deadline = start + std::min<Clock::duration>(spec.timeout, kLongestLimit);
  CancelRegistration cancel_wakeup;
  if (cancel != nullptr) {
    cancel_wakeup = cancel->on_cancel([strand, weak = std::weak_ptr<RunShared>(run)] {
      asio::post(strand, [weak] {
        if (auto alive = weak.lock()) alive->poke();
      });
    });
  }

  OutputCollector output(spec.on_line);
  const RunEnd end = co_await follow_run(*run, output, deadline, cancel);
  std::optional<int32_t> exit_code;
  Clock::time_point collect_until;
  if (end == RunEnd::Exited) {
    if (run->exit.state == platform::ExitState::Exited) exit_code = run->exit.code;
    collect_until = std::max(deadline, Clock::now() + kLateOutputWindow);
  } else {
    co_await end_process_tree(*run);
    collect_until = Clock::now() + kLateOutputWindow;
  }
  co_await collect_late_output(*run, output, collect_until);
  const auto collected_at = Clock::now();
  co_await close_run(*run);

  CommandOutput result;
  result.stdout = output.take_stdout();
  result.stderr = output.take_stderr();
  result.exitCode = exit_code;
  result.durationMs = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(collected_at - start).count());
  result.timedOut = end == RunEnd::TimedOut;
  co_return result;
}

bool valid_env_name(const std::string& name) {
  return !name.empty() && name.find('=') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool valid_env_entry(const std::string& name, const std::string& value) {
  return valid_env_name(name) && value.find('\0') == std::string::npos;
}

// The child's environment: `inherited` with the variables of `spec` over it, or those alone, or
// the whole environment `spec` hands over with its variables over that.
Result<std::vector<std::string>> child_environment(const CommandSpec& spec,
                                                   const platform::Environment& inherited) {
  if (!spec.clear_env && !spec.whole_env && spec.env.empty()) return inherited.raw();
  const auto invalid = [] {
    return AppError::io(std::make_error_code(std::errc::invalid_argument));
  };
  for (const auto& [name, value] : spec.env) {
    if (!valid_env_entry(name, value)) return invalid();
  }
  std::vector<std::string> entries;
  if (spec.whole_env) {
    entries.reserve(spec.whole_env->size() + spec.env.size());
    for (const auto& [name, value] : *spec.whole_env) {
      if (!valid_env_entry(name, value)) return invalid();
      if (spec.env.find(name) == spec.env.end()) entries.push_back(name + "=" + value);
    }
  } else if (!spec.clear_env) {
    for (auto& entry : inherited.raw()) {
      const auto name = entry.substr(0, entry.find('='));
      if (spec.env.find(name) == spec.env.end()) entries.push_back(std::move(entry));
    }
  }
  for (const auto& [name, value] : spec.env) entries.push_back(name + "=" + value);
  return entries;
}

// The PATH of the child's environment when `spec` gives it one whole.
std::optional<std::string> given_path(const CommandSpec& spec) {
  if (auto path = env_get(spec.env, "PATH")) return path;
  if (spec.whole_env) return env_get(*spec.whole_env, "PATH");
  return std::nullopt;
}

// The file to start for `spec.program`, or nothing when a bare name is not on the PATH.
std::optional<std::filesystem::path> program_to_start(const CommandSpec& spec,
                                                      const platform::Environment& inherited) {
  if (has_path_separator(spec.program)) {
    // Where it stands relative to this process, even when the child starts in another folder.
    std::error_code ec;
    auto absolute = std::filesystem::absolute(spec.program, ec);
    return ec ? std::filesystem::path(spec.program) : absolute;
  }
  // The child is started from the host's own disk, so that is where its program is looked up.
  const platform::HostFiles disk;
  std::optional<std::filesystem::path> found;
  if (spec.clear_env || spec.whole_env) {
    if (auto path = given_path(spec))
      found = platform::search_program(disk, spec.program, *path, inherited);
    else
      found = platform::search_env_path(disk, spec.program, inherited);
  } else {
    found = platform::search_env_path(disk, spec.program, inherited);
  }
  if (!found) return std::nullopt;
  std::error_code ec;
  auto absolute = std::filesystem::absolute(*found, ec);
  return ec ? *found : absolute;
}

}  // namespace

Result<platform::ChildProcess> spawn_command(const CommandSpec& spec,
                                             const platform::Environment& inherited) {
  // A bare name that is on no PATH is not started at all (never taken from the current folder).
  auto program = program_to_start(spec, inherited);
  if (!program) return AppError::command_not_found(spec.program);
  // A program that is not there is told before its environment is made: a new session's of many
  // values is not put together for a start that cannot happen.
  if (std::error_code ec; !std::filesystem::exists(*program, ec) && !ec) {
    std::error_code dir_ec;
    if (!spec.cwd || std::filesystem::is_directory(*spec.cwd, dir_ec)) {
      return AppError::command_not_found(spec.program);
    }
  }
  auto environment = child_environment(spec, inherited);
  if (!environment.ok()) return environment.error();

  platform::ChildSpec child;
  child.program = std::move(*program);
  child.args.reserve(spec.args.size() + 1);
  child.args.push_back(spec.program);
  child.args.insert(child.args.end(), spec.args.begin(), spec.args.end());
  child.cwd = spec.cwd;
  child.environment = std::move(*environment);
  child.output = platform::ChildOutput::Pipe;
  child.scope = spec.ends == EndScope::EveryProcess ? platform::ChildScope::Supervised
                                                    : platform::ChildScope::Group;

  auto started = platform::spawn_child(child);
  if (started.ok()) return started;
  const std::error_code ec = started.error().io_code();
  if (ec == std::errc::no_such_file_or_directory) {
    std::error_code dir_ec;
    if (spec.cwd && !std::filesystem::is_directory(*spec.cwd, dir_ec)) return started.error();
    return AppError::command_not_found(spec.program);
  }
  return started.error();
}

Task<Result<CommandOutput>> run_command(Runtime& rt, CommandSpec spec, const CancelReceiver* cancel,
                                        Wired<const platform::Environment> inherited) {
  // The queue in front of the runner: the run waits here for a place, and its time limit starts
  // only with its own start.
  auto permit = co_await rt.child_slots().acquire();
  // The run and its helpers share one strand, so they never run at the same time.
  auto strand = asio::make_strand(rt.process_executor());
  co_return co_await asio::co_spawn(
      strand, run_on_strand(std::move(spec), cancel, std::move(inherited)), asio::use_awaitable);
}

std::string last_output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t newline = text.find('\n', pos);
    if (newline == std::string_view::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    std::string_view line = text.substr(pos, newline - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    pos = newline + 1;
  }
  const std::size_t first = lines.size() > 5 ? lines.size() - 5 : 0;
  std::string tail;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) tail.push_back('\n');
    tail.append(lines[i]);
  }
  return tail;
}

CommandSpec CommandSpec::powershell(std::string script) {
  return CommandSpec("powershell.exe", {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                        "Bypass", "-Command", std::move(script)});
}

}  // namespace qo::process
