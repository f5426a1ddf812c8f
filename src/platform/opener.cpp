#include "platform/opener.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

#include <fmt/format.h>

#include "platform/child_process.h"
#include "platform/program_lookup.h"

namespace qo::platform {
namespace {

// How long the handler's own verdict is awaited before it counts as having taken the target over
// (a handler may stay in the foreground for as long as the application it started runs).
constexpr int kVerdictWaitMs = 2000;

std::string handler_failure_text(std::string_view program, int code) {
  switch (code) {
    case 1: return fmt::format("{} refused the request (exit code 1)", program);
    case 2: return fmt::format("{}: the file does not exist (exit code 2)", program);
    case 3: return fmt::format("{}: no application is set up to open this (exit code 3)", program);
    case 4: return fmt::format("{}: the application could not open it (exit code 4)", program);
    default: return fmt::format("{} failed with exit code {}", program, code);
  }
}

}  // namespace

Status check_open_target(std::string_view target) {
  if (target.empty()) return AppError::invalid_input("nothing to open");
  for (char c : target) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      return AppError::invalid_input("the text to open holds a control character");
    }
  }
  if (target.front() == '-') return AppError::invalid_input("the text to open begins with \"-\"");
  return {};
}

Status DesktopOpener::open(std::string_view target) {
  if (auto checked = check_open_target(target); !checked.ok()) return checked;
  // The handler is started from the host's own disk, so that is where it is looked up.
  auto program = search_env_path(HostFiles{}, program_, *env_);
  if (!program) return AppError::command_not_found(program_);
  ChildSpec spec;
  spec.program = *program;
  spec.args = {program_, std::string(target)};
  spec.environment = env_->raw();
  spec.output = ChildOutput::Null;
  auto child = spawn_child(spec);
  if (!child.ok()) {
    if (child.error().io_code() == std::errc::no_such_file_or_directory) {
      return AppError::command_not_found(program_);
    }
    return child.error();
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kVerdictWaitMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watch{child->exit_fd(), POLLIN, 0};
    if (::poll(&watch, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    ExitStatus exit = child->poll_exit();
    if (exit.state == ExitState::Exited) {
      if (exit.code == 0) return {};
      return AppError::other(handler_failure_text(program_, exit.code));
    }
    if (exit.state == ExitState::WaitFailed) return {};
  }
  // Still running: the handler stays in charge of the target. Leave it running and collect it
  // when it ends, without killing it.
  child->disown();
  return {};
}

Status RecordingOpener::open(std::string_view target) {
  if (auto checked = check_open_target(target); !checked.ok()) return checked;
  std::lock_guard guard(lock_);
  opened_.emplace_back(target);
  return {};
}

std::vector<std::string> RecordingOpener::opened() const {
  std::lock_guard guard(lock_);
  return opened_;
}

}  // namespace qo::platform
