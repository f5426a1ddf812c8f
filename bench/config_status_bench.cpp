// Measures what reads config.toml on files shaped to cost the most: nesting left open in every way
// a broken file can leave it (arrays and inline tables before a key line, a table header, a dotted
// key or a line that is no key; the same after many leading blanks), strings left unterminated,
// credentials written without quotes, valid files whose keys or arrays nest deep, and files of
// many credentials (one a line, each short; one array of long keys), which the program learns and
// masks in every text it shows afterwards.
//
// The first table is the config.toml status (`codex_config_status`: the file read, its secrets
// learned and masked) at 256 KiB, 1 MiB and 4 MiB (the size bound), the best of `rounds` per cell:
// every shape should take about what the plain file takes, four times as long for four times the
// size. The second takes each shape at 4 MiB in a fresh process per cell, as a user meets it,
// through the three commands that read the file: the status, the diagnostic report (after the
// status, as the page asks for it, so it is masked of what the status learned) and apply; beside
// each time, the process's peak resident memory.
//
// Run: build/bench/config_status_bench [rounds]   (3 by default)

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/clock.h"
#include "platform/files.h"
#include "remediate/codex_config.h"
#include "secrets/mask.h"
#include "verify/config_presence.h"
#include "verify/diagnostic_report.h"

namespace {

namespace fs = std::filesystem;

std::string repeat(std::string_view part, std::size_t times) {
  std::string out;
  out.reserve(part.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

// Lines made by `line(i)` for i = 0, 1, ... as many as `size` bytes hold.
std::string lines(std::size_t size, const std::function<std::string(std::size_t)>& line) {
  std::string out;
  for (std::size_t i = 0;; ++i) {
    const std::string next = line(i);
    if (out.size() + next.size() > size) return out;
    out += next;
  }
}

// `count` letters, different for every `seed`.
std::string letters(std::size_t seed, std::size_t count) {
  std::string out;
  uint64_t state = seed * 0x9E3779B97F4A7C15u + 1;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    out += static_cast<char>('a' + (state >> 33) % 26);
  }
  return out;
}

struct Shape {
  const char* name;
  // The file for about `size` bytes.
  std::function<std::string(std::size_t)> file;
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"plain keys and values",
       [](std::size_t size) { return repeat("model = \"gpt\"  # a comment\n", size / 28); }},
      {"plain keys and values, valid",
       [](std::size_t size) {
         return lines(size, [](std::size_t i) {
           return fmt::format("model{} = \"gpt\"  # a comment\n", i);
         });
       }},
      {"arrays open, then a key",
       [](std::size_t size) {
         return "a = " + repeat("[", size / 2) + "\n" + repeat("k", size / 2) + " = 1\n";
       }},
      {"arrays open, then a dotted key",
       [](std::size_t size) {
         return "a = " + repeat("[", size / 2) + "\n" + repeat("k.", size / 4) + "k = 1\n";
       }},
      {"arrays open, then a table header",
       [](std::size_t size) {
         return "a = " + repeat("[", size / 2) + "\n[" + repeat("k.", size / 4) + "k]\n";
       }},
      {"inline tables open, blanks, a table header",
       [](std::size_t size) {
         return "a = " + repeat("{b=", size / 6) + "\n" + repeat(" ", size / 2) + "[x]\n";
       }},
      {"inline tables open, blanks, no key",
       [](std::size_t size) {
         return "a = " + repeat("{b=", size / 6) + "\n" + repeat(" ", size / 2) + "=\n";
       }},
      {"arrays and inline tables open in turn",
       [](std::size_t size) {
         return "a = " + repeat("[{b=", size / 8) + "\n" + repeat(" ", size / 2) + "k = 1\n";
       }},
      {"a key line after each open array",
       [](std::size_t size) { return repeat("a = [[[\nk = 1\n", size / 14); }},
      {"strings left open",
       [](std::size_t size) {
         return repeat("a = \"x y\nb = '''z\nc = \"\"\"w\\\"\"\nd = [\"", size / 36);
       }},
      {"a multi-line string left open",
       [](std::size_t size) { return "a = \"\"\"" + repeat("\\\"\"\n", size / 4); }},
      {"addresses without an end",
       [](std::size_t size) {
         return "u = \"" + repeat("https:u:p ", size / 20) + repeat("@", size / 2) + "\"\n";
       }},
      {"addresses in comments",
       [](std::size_t size) {
         return repeat("# https://u:p q@h https:u:p@ https://a:b@c/\n", size / 44);
       }},
      {"credentials without quotes",
       [](std::size_t size) { return repeat("token = abc def\n", size / 16); }},
      {"credentials, one a line, 10 letters each",
       [](std::size_t size) {
         return lines(size, [](std::size_t i) {
           return fmt::format("k{}_token = \"{}\"\n", i, letters(i, 10));
         });
       }},
      {"one array of long keys",
       [](std::size_t size) {
         return "api_keys = [\n" +
                lines(size - 16,
                      [](std::size_t i) { return fmt::format("  \"sk-{}\",\n", letters(i, 40)); }) +
                "]\n";
       }},
      {"valid dotted keys, 120 levels",
       [](std::size_t size) {
         return lines(
             size, [](std::size_t i) { return fmt::format("k{}{} = 1\n", i, repeat(".k", 119)); });
       }},
      {"valid arrays, 100 deep",
       [](std::size_t size) {
         return lines(size, [](std::size_t i) {
           return fmt::format("a{} = {}1{}\n", i, repeat("[", 100), repeat("]", 100));
         });
       }},
  };
  return all;
}

struct Bench {
  fs::path home;
  qo::remediate::CodexConfigContext ctx;
  fs::path file() const { return home / ".codex" / "config.toml"; }
};

Bench make_bench(const fs::path& home) {
  fs::create_directories(home / ".codex");
  return {home,
          {.home = home,
           .clock =
               std::make_shared<qo::platform::ManualClock>(std::chrono::system_clock::time_point{}),
           .files = qo::platform::host_files(),
           .learned = std::make_shared<qo::LearnedSecrets>()}};
}

void write_file(const fs::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// The three commands that read the file, each once.
enum class Command { Status, Report, Apply };
constexpr std::array<const char*, 3> kCommandNames = {"status", "report", "apply"};

void run(const Bench& bench, Command command, const std::string& content) {
  switch (command) {
    case Command::Status: {
      const auto status = qo::remediate::codex_config_status(bench.ctx, std::nullopt);
      if (!status.ok() || !status->exists) fail("the status failed");
      return;
    }
    case Command::Report: {
      // The command's steps but the stored secrets: the file's credentials read and learned, the
      // report masked of all that is learned.
      qo::config::AppConfig config;
      config.tools = {{.id = qo::config::ToolKind::Codex, .configDir = "~/.codex"}};
      const qo::verify::ConfigPresence presence =
          qo::verify::read_config_presence(config, bench.home, *bench.ctx.files);
      bench.ctx.learned->learn_credentials(presence.codex_secrets);
      const qo::SecretMask mask(bench.ctx.learned);
      const std::vector<std::string> lines = qo::verify::shown_presence_lines(presence, mask);
      const auto report = qo::verify::render_diagnostic_report({}, config, nullptr, {}, {},
                                                               {.home = bench.home,
                                                                .now = {},
                                                                .files = *bench.ctx.files,
                                                                .secrets = mask,
                                                                .presence = &lines});
      if (report.markdown.find("config.toml: present") == std::string::npos) {
        fail("the report did not read the file");
      }
      return;
    }
    case Command::Apply:
      // Broken shapes are refused after the check; valid ones are backed up and written.
      (void)qo::remediate::apply_codex_config(bench.ctx, {.content = content});
      return;
  }
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// The status's time for one file, in milliseconds, the best of `rounds`.
double status_ms(const Bench& bench, const std::string& content, int rounds) {
  write_file(bench.file(), content);
  double best = 1e300;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    run(bench, Command::Status, content);
    best = std::min(best, ms_since(start));
  }
  return best;
}

constexpr std::size_t kSizes[] = {std::size_t{256} << 10, std::size_t{1} << 20,
                                  std::size_t{4} << 20};
constexpr std::size_t kLargest = kSizes[2] - 64;

// One cell of the second table, in this (fresh) process: "<ms> <peak MB>" on standard output.
int run_cell(const fs::path& home, std::size_t shape, std::size_t command) {
  const Bench bench = make_bench(home);
  const std::string content = shapes().at(shape).file(kLargest);
  write_file(bench.file(), content);
  // The page shows the status before it asks for a report: the report finds what it learned.
  if (static_cast<Command>(command) == Command::Report) run(bench, Command::Status, content);
  const auto start = std::chrono::steady_clock::now();
  run(bench, static_cast<Command>(command), content);
  const double took = ms_since(start);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("cell %.1f %.1f\n", took, static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}

// A cell run by a fresh process of this program.
std::string fresh_cell(const char* self, const fs::path& home, std::size_t shape,
                       std::size_t command) {
  const std::string line =
      fmt::format("'{}' --cell '{}' {} {}", self, home.string(), shape, command);
  FILE* child = ::popen(line.c_str(), "r");
  if (child == nullptr) fail("cannot start " + line);
  // The figures stand on their own line among whatever else the commands write (their log).
  std::array<char, 4096> out{};
  double ms = 0, mb = 0;
  bool found = false;
  while (std::fgets(out.data(), out.size(), child) != nullptr) {
    found = found || std::sscanf(out.data(), "cell %lf %lf", &ms, &mb) == 2;
  }
  if (::pclose(child) != 0 || !found) fail("the cell failed: " + line);
  return fmt::format("{:>9.1f} {:>7.0f}", ms, mb);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--cell") == 0) {
    return run_cell(argv[2], std::stoul(argv[3]), std::stoul(argv[4]));
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const fs::path root = fs::temp_directory_path() / fmt::format("qo-config-bench-{}", ::getpid());
  const Bench bench = make_bench(root / "status");

  std::printf("%-46s %12s %12s %12s %10s\n", "config.toml status, ms", "256 KiB", "1 MiB", "4 MiB",
              "4M/1M");
  for (const Shape& shape : shapes()) {
    double ms[3] = {};
    for (std::size_t i = 0; i < 3; ++i)
      ms[i] = status_ms(bench, shape.file(kSizes[i] - 64), rounds);
    std::printf("%-46s %12.1f %12.1f %12.1f %10.2f\n", shape.name, ms[0], ms[1], ms[2],
                ms[2] / ms[1]);
    std::fflush(stdout);
  }

  std::printf("\n%-46s", "4 MiB, fresh process: ms, peak MB");
  for (const char* command : kCommandNames) std::printf(" %17s", command);
  std::printf("\n");
  for (std::size_t shape = 0; shape < shapes().size(); ++shape) {
    std::printf("%-46s", shapes()[shape].name);
    for (std::size_t command = 0; command < kCommandNames.size(); ++command) {
      const fs::path home = root / fmt::format("cell-{}-{}", shape, command);
      std::printf(" %s", fresh_cell(argv[0], home, shape, command).c_str());
      fs::remove_all(home);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  fs::remove_all(root);
  return 0;
}
