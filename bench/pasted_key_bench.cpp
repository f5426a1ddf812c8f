// Times each command that takes the key typed into the values form, with a key of 1 to 16 MiB
// pasted there (the bridge takes arguments of many megabytes), through the program's own set-up
// and dispatcher as the driver runs them: the request line read as JSON, the command, its answer
// written as a line. The gateway is a loopback stand-in that answers every request at once. Each
// command should take about twice as long for twice the key: beside each time, its ratio to the
// time of half the key.
//
// Run: build/bench/pasted_key_bench [rounds] [largest MiB]   (the median of `rounds` per cell, 3
// by default; sizes from 1 MiB up to the largest, 16 by default)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "app/json_lines.h"
#include "core/logging.h"

#include "bench_program.h"
#include "loopback_stand_in.h"
#include "varied_key.h"

namespace {

struct PastedKeyCommand {
  const char* column;
  const char* name;
  // The arguments with `key` in its place.
  qo::json::Value (*args)(const std::string& key, const std::string& base_url);
};

qo::json::Value probe_args(const std::string& key, const std::string& base_url) {
  return {
      {"request",
       {{"baseUrl", base_url}, {"apiKey", key}, {"model", "gpt-5"}, {"protocol", "responses"}}}};
}

qo::json::Value import_args(const std::string& key, const std::string& base_url) {
  return {{"request",
           {{"tool", "codex"},
            {"providerName", "Corp"},
            {"baseUrl", base_url},
            {"apiKey", key},
            {"model", "gpt-5"}}}};
}

const std::vector<PastedKeyCommand>& pasted_key_commands() {
  static const std::vector<PastedKeyCommand> all = {
      {"validate", "validate_api_key",
       [](const std::string& key, const std::string&) {
         return qo::json::Value{{"key", key}};
       }},
      {"preview_import", "preview_cc_switch_import", import_args},
      {"open_import", "open_cc_switch_import", import_args},
      {"models", "list_gateway_models", probe_args},
      {"connectivity", "test_connectivity", probe_args},
      {"verify", "verify_setup",
       [](const std::string& key, const std::string& base_url) {
         qo::json::Value request = probe_args(key, base_url)["request"];
         return qo::json::Value{{"request", {{"tool", "codex"}, {"gateway", request}}}};
       }},
  };
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::size_t largest_mib = argc > 2 ? std::max(1, std::atoi(argv[2])) : 16;
  // The program's log lines would come between the figures.
  (void)qo::log::init_logging({.log_dir = {}, .open_file = {}, .to_stdout = false});
  char pattern[] = "/tmp/qo-pasted-key-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path home = fs::path(pattern) / "home";
  fs::create_directories(home);
  qo::bench::LoopbackStandIn stand_in;
  const std::string base_url = stand_in.url("/v1");
  qo::bench::App app(home, qo::bench::settings_on(stand_in));
  if (!app.ready()) return 1;
  int status = 0;

  std::printf(
      "pasted key (each command's answer in ms, request line to answer line; "
      "below it, its ratio to half the key)\n");
  std::printf("%-8s", "key");
  for (const auto& command : pasted_key_commands()) std::printf(" %14s", command.column);
  std::printf("\n");
  std::vector<double> before(pasted_key_commands().size(), 0);
  for (std::size_t mib = 1; mib <= largest_mib; mib *= 2) {
    const std::string key = qo::bench::varied_key(mib << 20);
    std::vector<double> row;
    for (const auto& command : pasted_key_commands()) {
      const std::string line = qo::json::dump(
          qo::json::Value{{"id", 1}, {"cmd", command.name}, {"args", command.args(key, base_url)}});
      const qo::bench::Measure cell = qo::bench::measure(
          rounds, [] {},
          [&] {
            // As the driver handles a line: read, run, answer written.
            const qo::app::RequestLine request = qo::app::parse_request(line, 1);
            if (!request.request.ok()) return false;
            const qo::InvokeReply reply = app.call(request.request->cmd, request.request->args);
            const std::string answer = qo::json::dump(qo::app::answer_line(request.id, reply));
            return !answer.empty();
          });
      if (cell.ms < 0) status = 1;
      row.push_back(cell.ms);
    }
    std::printf("%-8s", qo::platform::size_text(mib << 20).c_str());
    for (const double ms : row) std::printf(" %14.0f", ms);
    std::printf("\n%-8s", "");
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (before[i] > 0) {
        std::printf(" %13.2fx", row[i] / before[i]);
      } else {
        std::printf(" %14s", "");
      }
      before[i] = row[i];
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  fs::remove_all(pattern);
  return status;
}
