#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <spdlog/logger.h>

#include "core/result.h"

namespace qo::log {

// Record targets: the start-up target and one per area.
inline constexpr std::string_view kApp = "quorvalent_onboarding_lib";
inline constexpr std::string_view kConfig = "quorvalent_onboarding_lib::config";
inline constexpr std::string_view kNet = "quorvalent_onboarding_lib::net";
inline constexpr std::string_view kChecks = "quorvalent_onboarding_lib::checks";
inline constexpr std::string_view kChecksNode = "quorvalent_onboarding_lib::checks::node";
inline constexpr std::string_view kChecksCodexApp = "quorvalent_onboarding_lib::checks::codex_app";
inline constexpr std::string_view kVerify = "quorvalent_onboarding_lib::verify";
inline constexpr std::string_view kInstall = "quorvalent_onboarding_lib::install";
inline constexpr std::string_view kInstallNode = "quorvalent_onboarding_lib::install::node";
inline constexpr std::string_view kInstallCcSwitch =
    "quorvalent_onboarding_lib::install::cc_switch";
inline constexpr std::string_view kRemediate = "quorvalent_onboarding_lib::remediate";
inline constexpr std::string_view kDocs = "quorvalent_onboarding_lib::docs";
inline constexpr std::string_view kTelemetry = "quorvalent_onboarding_lib::telemetry";

// The log file's name (the product name with the extension "log") and the size at which it is
// replaced by a fresh one.
inline constexpr std::string_view kLogFileName = "Quorvalent Onboarding.log";
inline constexpr std::uint64_t kMaxLogFileBytes = 2 * 1024 * 1024;
// The file the log goes to when the usual one cannot be used.
inline constexpr std::string_view kLogFileBesideName = "Quorvalent Onboarding (2).log";
// The most characters of a message one record carries: a longer one is cut to its head and "\u2026"
// on every target alike, so one large value never fills the file (and has it replaced, losing what
// the start wrote) nor floods standard output or the page.
inline constexpr std::size_t kMaxRecordChars = 4096;

// How the file target opens a log file: to append to it, or emptied, to begin afresh.
enum class LogFileStart { Append, Fresh };

struct CloseStream {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};

// A log file opened for writing: the stream, closed with it, and the size the file holds.
struct OpenedLogFile {
  std::unique_ptr<std::FILE, CloseStream> stream;
  std::uint64_t size = 0;
};

// Opens one log file; the host's is `platform::open_log_file`.
using LogFileOpener =
    std::function<Result<OpenedLogFile>(const std::filesystem::path& file, LogFileStart start)>;

// The whole mask of a record's message: what it returns is what every target receives.
using RecordMask = std::function<std::string(std::string_view message)>;

struct LogOptions {
  // The application's log folder; created when missing. Empty when there is none: no log file.
  std::filesystem::path log_dir;
  LogFileOpener open_file;
  bool to_stdout = true;
  // What masks a record while no application's mask is set (`add_record_mask`): the secret mask's
  // patterns. Without one, and before `init_logging`, a record passes as it is.
  RecordMask base_mask;
};

// What the page target receives for each record: the (redacted, bounded) message and a numeric
// level (1 trace, 2 debug, 3 info, 4 warn, 5 error).
struct LogRecord {
  std::string message;
  int level = 0;
};

using LogListener = std::function<void(const LogRecord&)>;
using ListenerId = std::uint64_t;

// The logger of `target`, created on first use. Every logger writes Info and above through the
// one shared set of targets; before `init_logging` that set is standard output and the listeners.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// Sets the targets: the log file in `log_dir` (kept to one file of at most 2 MiB), standard
// output when asked, and the listeners. Loggers obtained earlier follow the new targets. When the
// usual file cannot be used (a link, a FIFO or a device in its place, or a file the user may not
// write) the log goes to the file `kLogFileBesideName` beside it, and standard error says once why.
// When the folder or neither file can be used the usual file's error is answered and the other
// targets still work; the file is tried again on later records.
Result<void> init_logging(const LogOptions& options);

// Back to the targets before `init_logging` (standard output and the listeners) and to no base
// mask; closes the file.
void reset_logging();

// Every record, after redaction, is handed to each listener (the page target). A listener that
// throws is ignored; records logged from inside a listener do not reach the listeners again.
ListenerId add_log_listener(LogListener listener);
void remove_log_listener(ListenerId id);

// The application's mask, the patterns included, masking the secrets it has learned. Without one a
// record passes through the base mask alone (`LogOptions::base_mask`); with several (two
// applications in one process) each masks in turn.
using RecordMaskId = std::uint64_t;

RecordMaskId add_record_mask(RecordMask mask);
void remove_record_mask(RecordMaskId id);

// A record mask for as long as it lives: the application sets it up at start, and its end takes
// the mask away.
class ScopedRecordMask {
 public:
  ScopedRecordMask() = default;
  explicit ScopedRecordMask(RecordMask mask) : id_(add_record_mask(std::move(mask))) {}
  ScopedRecordMask(ScopedRecordMask&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  ScopedRecordMask& operator=(ScopedRecordMask&& other) noexcept {
    if (this != &other) {
      reset();
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~ScopedRecordMask() { reset(); }

 private:
  void reset() {
    if (id_ != 0) remove_record_mask(std::exchange(id_, 0));
  }
  RecordMaskId id_ = 0;
};

}  // namespace qo::log
