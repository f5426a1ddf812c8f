// Measures the scan of the uninstall lists for CC Switch over a registry store whose list holds
// 5,000 to 40,000 entries (none of them CC Switch, so every entry is looked at): the time should
// grow with the number of entries, about twice for twice the entries, as the store is read once
// per list whatever its length.
//
// Run: build/bench/cc_switch_scan_bench [rounds] (5 by default); each size prints the median,
// the fastest and the slowest round, and the median per entry. Measure a build made without
// QO_ASSERTIONS, on a quiet machine.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "checks/cc_switch.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A store whose machine uninstall list holds `entries` programs that are not CC Switch.
void write_store(const fs::path& file, int entries) {
  std::string text = R"({"HKLM": {)";
  for (int i = 0; i < entries; ++i) {
    text += (i ? ",\"" : "\"") +
            std::string(R"(Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App)") +
            std::to_string(i) + R"(": {"DisplayName": {"type": "REG_SZ", "data": "App )" +
            std::to_string(i) + R"("}, "DisplayVersion": {"type": "REG_SZ", "data": "1.0"}})";
  }
  text += "}}";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

void scan_list_of(const fs::path& folder, int entries, int rounds) {
  const fs::path file = folder / "registry.json";
  write_store(file, entries);
  const qo::platform::JsonRegistryStore store(file);
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    const auto start = Clock::now();
    const auto found =
        qo::checks::scan_uninstall_entries(store, qo::platform::RegistryRoot::LocalMachine);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (found) std::printf("  (unexpectedly found an entry)\n");
  }
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::printf("%6d entries: median %8.2f ms (%.2f - %.2f), %.2f us per entry\n", entries, median,
              times.front(), times.back(), 1000.0 * median / entries);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path folder = fs::temp_directory_path() / "qo-cc-switch-scan-bench";
  fs::create_directories(folder);
  for (int entries : {5'000, 10'000, 20'000, 40'000}) scan_list_of(folder, entries, rounds);
  fs::remove_all(folder);
  return 0;
}
