// Measures the config.toml status (`codex_config_status`: the file read, its credentials masked,
// the general rules applied) on files that leave nesting open in every way a broken file can:
// arrays and inline tables left open before a key line, a table header, a dotted key or a line
// that is no key; the same after many leading blanks; strings left unterminated. Each shape is
// read at 256 KiB, 1 MiB and 4 MiB (the size bound), beside a plain file of that size: every
// shape should take about what the plain file takes, four times as long for four times the size.
//
// Run: build/bench/config_status_bench [rounds]   (the best of `rounds` per cell, 3 by default)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/files.h"
#include "remediate/codex_config.h"

namespace {

namespace fs = std::filesystem;

std::string repeat(std::string_view part, std::size_t times) {
  std::string out;
  out.reserve(part.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += part;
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
  };
  return all;
}

// The status's time for one file, in milliseconds, the best of `rounds`.
double status_ms(const qo::remediate::CodexConfigContext& ctx, const fs::path& file,
                 const std::string& content, int rounds) {
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
  }
  double best = 1e300;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    const auto status = qo::remediate::codex_config_status(ctx, std::nullopt);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (!status.ok() || !status->exists) {
      std::fprintf(stderr, "the status failed: %s\n",
                   status.ok() ? "no file" : status.error().message().c_str());
      std::exit(1);
    }
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const fs::path home = fs::temp_directory_path() / fmt::format("qo-config-bench-{}", ::getpid());
  fs::create_directories(home / ".codex");
  const qo::remediate::CodexConfigContext ctx{
      .home = home,
      .clock = std::make_shared<qo::platform::ManualClock>(std::chrono::system_clock::time_point{}),
      .files = qo::platform::host_files()};
  const fs::path file = home / ".codex" / "config.toml";

  constexpr std::size_t kSizes[] = {std::size_t{256} << 10, std::size_t{1} << 20,
                                    std::size_t{4} << 20};
  std::printf("%-46s %12s %12s %12s %10s\n", "config.toml status, ms", "256 KiB", "1 MiB", "4 MiB",
              "4M/1M");
  for (const Shape& shape : shapes()) {
    double ms[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
      std::string content = shape.file(kSizes[i] - 64);
      ms[i] = status_ms(ctx, file, content, rounds);
    }
    std::printf("%-46s %12.1f %12.1f %12.1f %10.2f\n", shape.name, ms[0], ms[1], ms[2],
                ms[2] / ms[1]);
    std::fflush(stdout);
  }
  fs::remove_all(home);
  return 0;
}
