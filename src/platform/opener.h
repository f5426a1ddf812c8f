#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/environment.h"

namespace qo::platform {

// Hands a web link, a system URI or a file to the desktop's default handler. A target that names
// nothing or holds a control character, and one that begins with "-" (it would be read as an
// option), is refused before anything starts.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual Status open(std::string_view target) = 0;
};

// The desktop's own handler: "xdg-open" found on the PATH of `env`, started directly with the
// target as its one argument and `env` as its environment. Its answer is awaited briefly: a handler
// that reports failure within that time is an error with a text that says so; one that is still
// running has taken the target over. Without "xdg-open" the answer is `command_not_found`.
class DesktopOpener final : public Opener {
 public:
  explicit DesktopOpener(std::shared_ptr<const Environment> env = host_environment(),
                         std::string program = "xdg-open")
      : env_(std::move(env)), program_(std::move(program)) {}
  Status open(std::string_view target) override;

 private:
  std::shared_ptr<const Environment> env_;
  std::string program_;
};

// Remembers what it was asked to open and opens nothing; for runs where no desktop may be touched.
class RecordingOpener final : public Opener {
 public:
  Status open(std::string_view target) override;
  std::vector<std::string> opened() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> opened_;
};

// The check both openers apply to a target.
Status check_open_target(std::string_view target);

}  // namespace qo::platform
