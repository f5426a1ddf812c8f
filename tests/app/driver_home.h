#pragma once

// The headless driver run as a real program against a temporary home: XDG folders, a registry
// store file and a PATH of its own.

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/json_record.h"
#include "platform/child_process.h"
#include "platform/registry.h"
#include "support/scratch_folder.h"

namespace qo::app::testing {

inline std::filesystem::path bin_dir() {
  const char* dir = std::getenv("QO_TEST_BIN_DIR");
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::path(QO_TEST_BIN_DIR);
}

struct DriverRun {
  int exit_code = -1;
  std::vector<json::Value> lines;
  std::string stderr_text;

  // The answer line of request `id`.
  json::Value answer(const json::Value& id) const {
    for (const auto& line : lines) {
      if (line.contains("id") && line["id"] == id) return line;
    }
    return nullptr;
  }
  std::vector<json::Value> events(std::string_view name) const {
    std::vector<json::Value> found;
    for (const auto& line : lines) {
      if (line.contains("event") && line["event"] == name) found.push_back(line["payload"]);
    }
    return found;
  }
};

class DriverHome {
 public:
  DriverHome() {
    std::filesystem::create_directories(root.path() / "bin");
    path_value = path("bin").string() + ":/usr/bin:/bin";
  }

  std::filesystem::path path(const std::string& name) const { return root.path() / name; }
  // The user's settings override: every network probe on a closed loopback port, then `more`
  // replacing top-level keys.
  void write_loopback_settings(const json::Value& more = json::Value::object()) const {
    const std::string closed = "https://127.0.0.1:1/";
    json::Value settings = {
        {"gateway",
         {{"baseUrl", closed + "v1"}, {"protocol", "responses"}, {"presetProviderName", "Q"}}},
        {"mirrors",
         {{"npmRegistries", {{{"id", "official"}, {"url", closed}}}},
          {"nodeDist", json::Value::array()},
          {"probeTimeoutMs", 500}}},
        {"ccSwitch",
         {{"githubRepo", "o/r"},
          {"releasesApi", closed + "latest"},
          {"downloadPage", closed},
          {"dataDir", "~/.cc-switch"}}},
    };
    for (auto it = more.begin(); it != more.end(); ++it) settings[it.key()] = it.value();
    root.write(".config/com.quorvalent.onboarding/app-config.json", json::dump(settings));
  }

  // A new terminal's PATH, as the machine environment key of the registry store gives it: the
  // home's "fresh" folder, then the system's.
  void set_new_terminal_path() const {
    platform::JsonRegistryStore registry(path("registry.json"));
    EXPECT_TRUE(
        registry
            .write_value(platform::RegistryRoot::LocalMachine, platform::kMachineEnvironmentKey,
                         "Path",
                         platform::RegistryValue::string(path("fresh").string() + ":/usr/bin:/bin"))
            .ok());
  }

  std::filesystem::path log_file() const {
    return path(".cache/com.quorvalent.onboarding/logs/Quorvalent Onboarding.log");
  }

  DriverRun run(const std::vector<std::string>& requests, std::vector<std::string> words = {},
                const std::filesystem::path& program = bin_dir() / "quorvalent-invoke") const {
    std::string input;
    for (const auto& request : requests) input += request + "\n";
    root.write("in.jsonl", input);
    auto child = spawn("in.jsonl", words, program);
    if (!child) return {};
    return finish(*child);
  }

  // Runs the driver on the requests one at a time: each is sent once the one before it has been
  // answered (the driver answers requests sent together in any order). Each request has an "id".
  // Both ends are pipes, so the test reads each answer as the driver writes it. `answered`, when
  // given, is called with each request's id once its answer is in, before the next is sent.
  DriverRun run_in_turn(const std::vector<std::string>& requests,
                        const std::function<void(const json::Value& id)>& answered = {}) const {
    const std::string tag = "-turn";
    for (const std::string& name : {"in" + tag + ".fifo", "out" + tag + ".jsonl"}) {
      std::filesystem::remove(path(name));
      if (::mkfifo(path(name).c_str(), 0600) != 0) {
        ADD_FAILURE() << "cannot make " << path(name);
        return {};
      }
    }
    auto child = spawn("in" + tag + ".fifo", {}, bin_dir() / "quorvalent-invoke", tag);
    if (!child) return {};
    DriverRun run;
    {
      // In the order the driver's shell opens them: its input, then its output.
      std::ofstream input(path("in" + tag + ".fifo"));
      std::ifstream output(path("out" + tag + ".jsonl"));
      // Reads lines up to the answer of `id` (any, with null), or to the end of the output.
      const auto read_up_to = [&](const json::Value& id) {
        for (std::string line; std::getline(output, line);) {
          auto parsed = json::parse(line);
          if (!parsed.ok()) {
            ADD_FAILURE() << "not a JSON line: " << line;
            continue;
          }
          run.lines.push_back(*parsed);
          if (!id.is_null() && parsed->contains("id") && (*parsed)["id"] == id) return true;
        }
        return false;
      };
      for (const auto& request : requests) {
        input << request << "\n" << std::flush;
        const json::Value id = (*json::parse(request))["id"];
        if (!read_up_to(id)) {
          ADD_FAILURE() << "the driver ended before it answered " << request;
          break;
        }
        if (answered) answered(id);
      }
      input.close();
      read_up_to(nullptr);
    }
    pollfd watch{child->exit_fd(), POLLIN, 0};
    if (::poll(&watch, 1, 120000) != 1) ADD_FAILURE() << "the driver did not end";
    run.exit_code = child->poll_exit().code;
    run.stderr_text = qo::testing::read_file(path("err" + tag + ".txt"));
    return run;
  }

  // Starts the driver on the requests; its files carry `tag` in their names, so several drivers
  // may run at once. `finish` with the same tag collects it.
  std::optional<platform::ChildProcess> start(const std::vector<std::string>& requests,
                                              const std::string& tag) const {
    std::string input;
    for (const auto& request : requests) input += request + "\n";
    root.write("in" + tag + ".jsonl", input);
    return spawn("in" + tag + ".jsonl", {}, bin_dir() / "quorvalent-invoke", tag);
  }

  // Starts the driver reading its requests from `input` (a file in the home).
  std::optional<platform::ChildProcess> spawn(
      const std::string& input, const std::vector<std::string>& words = {},
      const std::filesystem::path& program = bin_dir() / "quorvalent-invoke",
      const std::string& tag = "") const {
    platform::ChildSpec spec;
    spec.program = "/bin/sh";
    spec.args = {
        "sh", "-c",
        "exec \"$0\" \"$@\" < '" + input + "' > out" + tag + ".jsonl 2> err" + tag + ".txt",
        program.string()};
    spec.args.insert(spec.args.end(), words.begin(), words.end());
    spec.cwd = root.path();
    spec.environment = std::vector<std::string>{
        "HOME=" + root.path().string(),
        "XDG_CONFIG_HOME=" + path(".config").string(),
        "XDG_CACHE_HOME=" + path(".cache").string(),
        "QO_REGISTRY_FILE=" + path("registry.json").string(),
        "PATH=" + path_value,
        "LANG=C",
    };
    auto& vars = *spec.environment;
    const auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    // An entry of `extra_env` takes the place of the default of its name; `unset_env` removes one.
    std::erase_if(vars, [&](const std::string& entry) {
      const std::string name = name_of(entry);
      return std::find(unset_env.begin(), unset_env.end(), name) != unset_env.end() ||
             std::any_of(extra_env.begin(), extra_env.end(),
                         [&](const std::string& more) { return name_of(more) == name; });
    });
    vars.insert(vars.end(), extra_env.begin(), extra_env.end());
    spec.output = platform::ChildOutput::Null;
    auto child = platform::spawn_child(spec);
    if (!child.ok()) {
      ADD_FAILURE() << child.error().message();
      return std::nullopt;
    }
    return std::move(*child);
  }

  // The lines the driver has written so far.
  std::vector<json::Value> output_lines(const std::string& tag = "") const {
    std::vector<json::Value> lines;
    std::istringstream out(qo::testing::read_file(path("out" + tag + ".jsonl")));
    for (std::string line; std::getline(out, line);) {
      if (out.eof()) break;  // not complete yet
      auto parsed = json::parse(line);
      if (!parsed.ok()) {
        ADD_FAILURE() << "not a JSON line: " << line;
        continue;
      }
      lines.push_back(*parsed);
    }
    return lines;
  }

  // Waits for the driver's end and reads what it wrote.
  DriverRun finish(platform::ChildProcess& child, const std::string& tag = "") const {
    DriverRun run;
    pollfd watch{child.exit_fd(), POLLIN, 0};
    if (::poll(&watch, 1, 120000) != 1) ADD_FAILURE() << "the driver did not end";
    run.exit_code = child.poll_exit().code;
    run.lines = output_lines(tag);
    run.stderr_text = qo::testing::read_file(path("err" + tag + ".txt"));
    return run;
  }

  qo::testing::ScratchFolder root;
  // The driver's PATH: the home's "bin" folder, then the system's.
  std::string path_value;
  // More "NAME=value" entries of the driver's environment, in place of the defaults of their names.
  std::vector<std::string> extra_env;
  // Names of default entries the driver's environment leaves out.
  std::vector<std::string> unset_env;
};

// A request line of the id 1.
inline std::string request(const std::string& cmd, const json::Value& args) {
  return json::dump({{"id", 1}, {"cmd", cmd}, {"args", args}});
}

// The answer of a single request in a driver run of its own, which must have succeeded.
inline json::Value value_of(const DriverHome& home, const std::string& cmd,
                            const json::Value& args) {
  const DriverRun run = home.run({request(cmd, args)});
  const json::Value answer = run.answer(1);
  EXPECT_EQ(answer["ok"], true) << json::dump(answer) << run.stderr_text;
  return answer["value"];
}

}  // namespace qo::app::testing
