#include "core/logging.h"

#include <cstdio>
#include <ctime>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/details/os.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "core/text.h"

namespace qo::log {
namespace {

std::string_view level_word(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return "TRACE";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return "INFO";
    case spdlog::level::warn: return "WARN";
    default: return "ERROR";
  }
}

int page_level(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return 1;
    case spdlog::level::debug: return 2;
    case spdlog::level::info: return 3;
    case spdlog::level::warn: return 4;
    default: return 5;
  }
}

// "[2026-03-01][09:15:02][target][INFO] message", the time in UTC.
class LineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    const std::tm t = spdlog::details::os::gmtime(spdlog::log_clock::to_time_t(msg.time));
    fmt::format_to(std::back_inserter(dest), "[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}{}",
                   t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                   msg.logger_name, level_word(msg.level), msg.payload,
                   spdlog::details::os::default_eol);
  }
  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<LineFormatter>();
  }
};

// The log file, kept to one: a file that already holds the maximum when opened, or that a write
// would carry past it, is deleted and begun afresh, so no older file ever remains. A file that
// cannot be opened or written drops the record; the next record tries again. The usual file is
// taken when it can be; else the one beside it.
class KeepOneFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  KeepOneFileSink(const std::filesystem::path& folder, LogFileOpener opener,
                  std::uint64_t max_bytes)
      : base_sink(std::make_unique<LineFormatter>()),
        usual_(folder / std::string(kLogFileName)),
        beside_(folder / std::string(kLogFileBesideName)),
        in_use_(usual_),
        opener_(std::move(opener)),
        max_bytes_(max_bytes) {
    std::lock_guard lock(mutex_);
    open();
  }
  ~KeepOneFileSink() override { close(); }

  std::optional<AppError> open_error() {
    std::lock_guard lock(mutex_);
    return error_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    if (file_ == nullptr && !open()) return;
    if (size_ > 0 && size_ + line.size() > max_bytes_ && !begin_fresh()) return;
    const std::size_t written = std::fwrite(line.data(), 1, line.size(), file_.get());
    size_ += written;
    if (written < line.size() || std::fflush(file_.get()) != 0) close();
  }

  void flush_() override {
    if (file_ != nullptr) std::fflush(file_.get());
  }

 private:
  bool open() {
    if (!take(LogFileStart::Append)) return false;
    if (size_ >= max_bytes_) return begin_fresh();
    return true;
  }

  bool begin_fresh() {
    close();
    std::error_code ignored;
    std::filesystem::remove(in_use_, ignored);
    // Emptied when opened too, should the old file have resisted removal.
    return take(LogFileStart::Fresh);
  }

  // Opens the usual file, or when it cannot be used the one beside it (the first time with a word
  // on standard error why). When neither can be used the usual file's error is kept.
  bool take(LogFileStart start) {
    if (!make_folder()) return false;
    auto usual = opener_(usual_, start);
    if (usual.ok()) return use(usual_, std::move(*usual));
    auto beside = opener_(beside_, start);
    if (!beside.ok()) {
      error_ = std::move(usual).error();
      return false;
    }
    if (!told_) {
      told_ = true;
      std::fprintf(stderr, "the log file %s cannot be used (%s); logging to %s instead\n",
                   usual_.c_str(), usual.error().text().c_str(), beside_.c_str());
    }
    return use(beside_, std::move(*beside));
  }

  bool use(const std::filesystem::path& path, OpenedLogFile opened) {
    in_use_ = path;
    file_ = std::move(opened.stream);
    size_ = opened.size;
    error_.reset();
    return true;
  }

  bool make_folder() {
    std::error_code ec;
    std::filesystem::create_directories(usual_.parent_path(), ec);
    if (ec) error_ = AppError::io(ec);
    return !ec;
  }

  void close() { file_.reset(); }

  const std::filesystem::path usual_;
  const std::filesystem::path beside_;
  std::filesystem::path in_use_;
  LogFileOpener opener_;
  std::uint64_t max_bytes_;
  std::unique_ptr<std::FILE, CloseStream> file_;
  std::uint64_t size_ = 0;
  std::optional<AppError> error_;
  bool told_ = false;
};

// Functions registered by id, read as a snapshot so a call never holds the lock.
template <class F>
class Registered {
 public:
  using Map = std::map<std::uint64_t, F>;

  std::uint64_t add(F f) {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<Map>(*current_);
    const std::uint64_t id = ++last_id_;
    next->emplace(id, std::move(f));
    current_ = std::move(next);
    return id;
  }

  void remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<Map>(*current_);
    next->erase(id);
    current_ = std::move(next);
  }

  std::shared_ptr<const Map> snapshot() {
    std::lock_guard lock(mutex_);
    return current_;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<const Map> current_ = std::make_shared<Map>();
  std::uint64_t last_id_ = 0;
};

class Listeners : public Registered<LogListener> {
 public:
  void notify(const LogRecord& record) {
    // A listener that logs would otherwise feed itself without end.
    thread_local bool notifying = false;
    if (notifying) return;
    notifying = true;
    for (const auto& [id, listener] : *snapshot()) {
      try {
        listener(record);
      } catch (...) {
      }
    }
    notifying = false;
  }
};

class RecordMasks : public Registered<RecordMask> {
 public:
  std::string mask(std::string_view message) {
    const auto masks = snapshot();
    if (masks->empty()) {
      const std::shared_ptr<const RecordMask> base = base_mask();
      return *base ? (*base)(message) : std::string(message);
    }
    std::string text(message);
    for (const auto& [id, mask] : *masks) text = mask(text);
    return text;
  }

  void set_base(RecordMask mask) {
    auto next = std::make_shared<const RecordMask>(std::move(mask));
    std::lock_guard lock(base_mutex_);
    base_ = std::move(next);
  }

 private:
  std::shared_ptr<const RecordMask> base_mask() {
    std::lock_guard lock(base_mutex_);
    return base_;
  }

  std::mutex base_mutex_;
  std::shared_ptr<const RecordMask> base_ = std::make_shared<const RecordMask>();
};

// The one sink behind every logger: masks the record once and cuts it to its bound, then hands it
// to each target in order (file, standard output) and to the listeners. One failing target never
// stops the others.
class TargetsSink final : public spdlog::sinks::sink {
 public:
  TargetsSink(Listeners& listeners, RecordMasks& masks) : listeners_(listeners), masks_(masks) {}

  void log(const spdlog::details::log_msg& msg) override {
    // Masked whole before it is cut: a secret cut in two would no longer be recognised.
    const std::string text = text::head(
        masks_.mask(std::string_view(msg.payload.data(), msg.payload.size())), kMaxRecordChars);
    spdlog::details::log_msg clean(msg);
    clean.payload = spdlog::string_view_t(text.data(), text.size());
    for (const auto& target : *targets()) {
      try {
        if (target->should_log(clean.level)) target->log(clean);
      } catch (...) {
      }
    }
    listeners_.notify(LogRecord{text, page_level(clean.level)});
  }

  void flush() override {
    for (const auto& target : *targets()) {
      try {
        target->flush();
      } catch (...) {
      }
    }
  }

  // The line format is fixed.
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

  void set_targets(std::vector<spdlog::sink_ptr> targets) {
    auto next = std::make_shared<const std::vector<spdlog::sink_ptr>>(std::move(targets));
    std::lock_guard lock(mutex_);
    targets_ = std::move(next);
  }

 private:
  std::shared_ptr<const std::vector<spdlog::sink_ptr>> targets() {
    std::lock_guard lock(mutex_);
    return targets_;
  }

  Listeners& listeners_;
  RecordMasks& masks_;
  std::mutex mutex_;
  std::shared_ptr<const std::vector<spdlog::sink_ptr>> targets_ =
      std::make_shared<const std::vector<spdlog::sink_ptr>>();
};

struct State {
  State() : sink(std::make_shared<TargetsSink>(listeners, masks)) {
    stdout_sink->set_formatter(std::make_unique<LineFormatter>());
    sink->set_targets({stdout_sink});
  }

  Listeners listeners;
  RecordMasks masks;
  spdlog::sink_ptr stdout_sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  std::shared_ptr<TargetsSink> sink;
  std::mutex loggers_mutex;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

// Never destroyed: records may still be logged while static objects are torn down at exit.
State& state() {
  static State* const instance = new State();
  return *instance;
}

}  // namespace

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  State& s = state();
  std::lock_guard lock(s.loggers_mutex);
  if (auto it = s.loggers.find(target); it != s.loggers.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(std::string(target), s.sink);
  logger->set_level(spdlog::level::info);
  s.loggers.emplace(std::string(target), logger);
  return logger;
}

Result<void> init_logging(const LogOptions& options) {
  State& s = state();
  std::vector<spdlog::sink_ptr> targets;
  std::optional<AppError> open_error;
  if (!options.log_dir.empty()) {
    auto file =
        std::make_shared<KeepOneFileSink>(options.log_dir, options.open_file, kMaxLogFileBytes);
    open_error = file->open_error();
    targets.push_back(std::move(file));
  }
  if (options.to_stdout) targets.push_back(s.stdout_sink);
  s.masks.set_base(options.base_mask);
  s.sink->set_targets(std::move(targets));
  // Records sent through spdlog's own default logger take the same way (and the same mask).
  spdlog::set_default_logger(get(kApp));

  if (open_error) {
    const std::filesystem::path path = options.log_dir / std::string(kLogFileName);
    return AppError::io_message(
        fmt::format("cannot open the log file {}: {}", path.string(), open_error->text()),
        open_error->io_code());
  }
  return {};
}

void reset_logging() {
  State& s = state();
  s.sink->set_targets({s.stdout_sink});
  s.masks.set_base({});
}

ListenerId add_log_listener(LogListener listener) {
  return state().listeners.add(std::move(listener));
}

void remove_log_listener(ListenerId id) {
  state().listeners.remove(id);
}

RecordMaskId add_record_mask(RecordMask mask) {
  return state().masks.add(std::move(mask));
}

void remove_record_mask(RecordMaskId id) {
  state().masks.remove(id);
}

}  // namespace qo::log
