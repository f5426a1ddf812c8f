// Measures reading large documents: a JSON object of 100,000 and 200,000 members through the
// program's reader, and a registry store of 50,000 values read, changed and written back.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/json_record.h"
#include "platform/registry.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps fractions of a millisecond, since the count is a double: 1,500 microseconds give 1.5.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The text is built before the clock starts, so only the parse is timed. Three keys give
// {"k0":0,"k1":1,"k2":2}.
void object_of(int keys) {
  std::string text = "{";
  for (int i = 0; i < keys; ++i) {
    text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  }
  text += "}";
  const auto start = Clock::now();
  auto doc = qo::json::parse(text);
  std::printf("object of %d members (%zu bytes): %.1f ms%s\n", keys, text.size(), ms_since(start),
              doc.ok() ? "" : " (failed)");
}

void store_of(int values) {
  namespace fs = std::filesystem;
  const fs::path file = fs::temp_directory_path() / "qo-bench-registry.json";
  std::string text = R"({"HKCU": {"Environment": {)";
  for (int i = 0; i < values; ++i) {
    // One operand has to be a std::string, as two string literals cannot be joined with +.
    text += (i ? "," : "") + std::string("\"V") + std::to_string(i) +
            R"(": {"type": "REG_SZ", "data": "value"})";
  }
  text += "}}}";
  {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), out);
    // Closing flushes the buffered text, so the store below finds the whole file.
    std::fclose(out);
  }
  qo::platform::JsonRegistryStore store(file);
  auto start = Clock::now();
  auto listed = store.list_values(qo::platform::RegistryRoot::CurrentUser, "Environment");
  const double read_ms = ms_since(start);
  start = Clock::now();
  // The generated names are V0, V1 and so on, so Path is a new value added to the others.
  auto written = store.write_value(qo::platform::RegistryRoot::CurrentUser, "Environment", "Path",
                                   qo::platform::RegistryValue::expand_string("/bin"));
  const double write_ms = ms_since(start);
  std::printf("store of %d values: read %.1f ms, change %.1f ms%s\n", values, read_ms, write_ms,
              listed.ok() && written.ok() ? "" : " (failed)");
  fs::remove(file);
  // A file that is not there makes remove return false, not throw.
  fs::remove(file.string() + ".lock");
}

}  // namespace

int main() {
  // Twice the members should take about twice the time; a reader with quadratic cost would take
  // about four times.
  object_of(100'000);
  object_of(200'000);
  store_of(50'000);
  return 0;
}
