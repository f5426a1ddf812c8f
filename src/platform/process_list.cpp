#include "platform/process_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "core/utf8.h"

namespace qo::platform {
namespace {

// The kernel keeps a process name in 16 bytes with its terminating zero.
constexpr std::size_t kShortNameBytes = 15;

// The first `limit` bytes of a small file under /proc; empty when it cannot be read.
std::string read_proc_file(const std::string& path, std::size_t limit) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  text.resize(limit);
  std::size_t filled = 0;
  while (filled < limit) {
    const ssize_t n = ::read(fd, text.data() + filled, limit - filled);
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(filled);
  return text;
}

std::optional<std::string> read_link(const std::string& path) {
  char buffer[4096];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) == sizeof buffer) return std::nullopt;
  std::string target(buffer, static_cast<std::size_t>(n));
  // The link of a program whose file was removed or replaced since it started.
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return target;
}

std::string_view base_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "pid (name) state ppid ...": the name may hold blanks and parentheses, so it ends at the last
// closing parenthesis.
bool parse_stat(const std::string& stat, std::string& name, std::optional<uint32_t>& parent) {
  const auto open = stat.find('(');
  const auto close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  name = stat.substr(open + 1, close - open - 1);
  const char* rest = stat.c_str() + close + 1;
  while (*rest == ' ') ++rest;
  if (*rest == '\0') return false;
  ++rest;  // the state letter
  char* end = nullptr;
  const long ppid = std::strtol(rest, &end, 10);
  if (end == rest) return false;
  parent = ppid > 0 ? std::optional<uint32_t>(static_cast<uint32_t>(ppid)) : std::nullopt;
  return true;
}

// A name the kernel cut short, completed from a longer name that begins with it.
std::string completed_name(std::string name, const std::string& dir,
                           const std::optional<std::string>& executable) {
  if (name.size() != kShortNameBytes) return name;
  if (executable && base_name(*executable).starts_with(name)) {
    return std::string(base_name(*executable));
  }
  const std::string cmdline = read_proc_file(dir + "/cmdline", 4096);
  const std::string_view argv0 = std::string_view(cmdline).substr(0, cmdline.find('\0'));
  if (base_name(argv0).starts_with(name)) return std::string(base_name(argv0));
  return name;
}

}  // namespace

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> entries;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return entries;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid == 0 || pid > UINT32_MAX) continue;
    const std::string dir = std::string("/proc/") + entry->d_name;
    ProcessEntry process{.pid = static_cast<uint32_t>(pid)};
    if (!parse_stat(read_proc_file(dir + "/stat", 512), process.name, process.parent)) continue;
    process.executable = read_link(dir + "/exe");
    process.name =
        decode_utf8_lossy(completed_name(std::move(process.name), dir, process.executable));
    if (process.executable) process.executable = decode_utf8_lossy(*process.executable);
    entries.push_back(std::move(process));
  }
  ::closedir(proc);
  return entries;
}

uint32_t current_process_id() {
  return static_cast<uint32_t>(::getpid());
}

std::string_view process_list_system() {
  return "linux";
}

}  // namespace qo::platform
