// The headless driver: the program's real set-up and command dispatcher without the window, for
// developers and tests. It reads one JSON request per line from standard input (or takes one
// from its command line), and writes every answer and every event as one JSON line to standard
// output (see app/json_lines.h). It ends when its input has ended, every request is answered and
// every install job it started has sent its end event.
//
//   quorvalent-invoke < requests.jsonl
//   quorvalent-invoke '{"cmd": "get_app_info"}'
//   quorvalent-invoke open_external '{"url": "https://example.com/"}'

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/command_table.h"
#include "app/dispatcher.h"
#include "app/json_lines.h"
#include "app/log_events.h"
#include "core/logging.h"
#include "core/runtime.h"
#include "install/install_job.h"
#include "platform/heap.h"
#include "platform/log_file.h"
#include "secrets/mask.h"

namespace {

// Counts the requests still waiting for their answer.
class Outstanding {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) idle_.notify_all();
  }
  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t count_ = 0;
};

// Passes every event on and keeps track of the install jobs started through this driver until
// each has sent its end event (which may come before start_install's answer).
class JobWatch final : public qo::EventEmitter {
 public:
  explicit JobWatch(qo::EventEmitter& inner) : inner_(inner) {}

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    inner_.emit(event, payload);
    if (event != qo::install::kInstallDoneEvent || !payload.contains("jobId")) return;
    std::lock_guard lock(mutex_);
    ended_.insert(qo::json::dump(payload["jobId"]));
    changed_.notify_all();
  }

  void started(const qo::json::Value& job_id) {
    std::lock_guard lock(mutex_);
    started_.insert(qo::json::dump(job_id));
  }

  void wait_all_ended() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] {
      for (const auto& id : started_) {
        if (!ended_.contains(id)) return false;
      }
      return true;
    });
  }

 private:
  qo::EventEmitter& inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> started_;
  std::set<std::string> ended_;
};

// The request given on the command line: one JSON request, or a command name and its arguments.
std::string command_line_request(const std::vector<std::string>& words) {
  if (words.size() == 1 && words[0].starts_with('{')) return words[0];
  qo::json::Value request = qo::json::Value::object();
  request["cmd"] = words[0];
  if (words.size() > 1) {
    auto args = qo::json::parse(words[1]);
    request["args"] = args.ok() ? *args : qo::json::Value(words[1]);
  }
  return qo::json::dump(request);
}

[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Tasks still running (the periodic telemetry flush, a one-shot flush) end with the process,
  // as they do when the window closes.
  std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  qo::platform::keep_large_blocks_on_heap();
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.size() > 2 || (!words.empty() && (words[0] == "--help" || words[0] == "-h"))) {
    std::fputs(
        "usage: quorvalent-invoke [REQUEST | COMMAND [ARGS]] (requests on stdin otherwise)\n",
        stderr);
    return 2;
  }

  // Owned for the life of the process: tasks may still run when it ends.
  auto* runtime = new qo::Runtime();
  auto* out = new qo::app::JsonLineWriter(stdout);
  auto* lines = new qo::app::JsonLineEmitter(*out);
  auto* events = new JobWatch(*lines);

  qo::app::HostFacilities host =
      qo::app::host_facilities(*runtime, *events, qo::platform::host_environment());
  {
    // Standard output carries the protocol: records go to the log file and, as events, there;
    // never as plain lines, also when there is no log folder (no home to put it in).
    qo::Status logging = qo::log::init_logging(
        {host.log_dir.value_or(std::filesystem::path()), &qo::platform::open_log_file, false,
         [patterns = qo::SecretMask()](std::string_view message) {
           return patterns.mask(message);
         }});
    if (!logging.ok()) {
      std::fprintf(stderr, "logging to a file is off: %s\n", logging.error().message().c_str());
    }
  }
  qo::app::forward_logs_to(*events);

  auto state = qo::app::setup_app(std::move(host));
  if (!state.ok()) {
    std::fprintf(stderr, "Failed to setup app: %s\n", state.error().message().c_str());
    end_process(1);
  }
  qo::app::Dispatcher dispatcher(*state, qo::app::command_table());

  Outstanding outstanding;
  std::uint64_t sequence = 0;
  auto handle = [&](const std::string& line) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) return;
    ++sequence;
    auto [id, request] = qo::app::parse_request(line, sequence);
    if (!request.ok()) {
      // Shown as every text is: masked.
      out->write(qo::app::answer_line(
          id, {false, qo::json::Value((*state)->secrets->mask(request.error().message()))}));
      return;
    }
    outstanding.add();
    const bool starts_job = request->cmd == "start_install";
    dispatcher.invoke(
        request->cmd, request->args,
        [out, events, &outstanding, starts_job, id = std::move(id)](qo::InvokeReply reply) {
          if (starts_job && reply.ok && reply.value.contains("jobId")) {
            events->started(reply.value["jobId"]);
          }
          out->write(qo::app::answer_line(id, reply));
          outstanding.done();
        });
  };

  if (!words.empty()) {
    handle(command_line_request(words));
  } else {
    std::string line;
    while (std::getline(std::cin, line)) handle(line);
  }
  outstanding.wait_idle();
  events->wait_all_ended();
  end_process(0);
}
