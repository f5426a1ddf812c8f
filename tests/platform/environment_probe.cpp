// Prints what the host's environment reads in this process, for the tests that start it with an
// environment of their choosing: "get NAME=value" (or "get NAME unset") for each name given, then
// every variable `list` gives and every entry `raw` gives, bytes outside printable ASCII written
// as "\xNN". An argument "+NAME=value" first sets a variable for the process's own helpers; with
// "@child", what a child started by the runner sees follows as "child NAME=value" lines.

#include <cstdio>
#include <string>
#include <string_view>

#include "core/runtime.h"
#include "platform/environment.h"
#include "process/run_command.h"

namespace {

std::string escaped(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool child = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "@child") child = true;
    if (!arg.starts_with('+')) continue;
    const auto eq = arg.find('=');
    qo::platform::set_for_own_processes(arg.substr(1, eq - 1), arg.substr(eq + 1));
  }
  const qo::platform::HostEnvironment env;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '+' || argv[i][0] == '@') continue;
    const auto value = env.get(argv[i]);
    std::printf("get %s%s\n", argv[i], value ? ("=" + escaped(*value)).c_str() : " unset");
  }
  for (const auto& [name, value] : env.list()) {
    std::printf("list %s=%s\n", escaped(name).c_str(), escaped(value).c_str());
  }
  for (const auto& entry : env.raw()) std::printf("raw %s\n", escaped(entry).c_str());
  if (child) {
    qo::Runtime rt(1, 1);
    auto out =
        rt.block_on(qo::process::run_command(rt, qo::process::CommandSpec("/usr/bin/env", {}),
                                             nullptr, qo::platform::host_environment()));
    if (!out.ok()) return 1;
    std::string_view rest = out->stdout;
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      std::printf("child %s\n", escaped(rest.substr(0, end)).c_str());
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  return 0;
}
