/*
 * Keeps files and folders as nodes in a map keyed by path, guarded by one mutex, and answers file
 * operations from it with the error codes a host would give. Helpers whose names end in `_locked`
 * expect the caller to hold that mutex. An operation that counts as a change asks `change_locked`
 * after its other checks and right before it touches the nodes, so a refused one leaves the map as
 * it was.
 */
#include <system_error>
#include <utility>

#include "core/app_error.h"
#include "platform/files.h"

namespace qo::platform {
namespace fs = std::filesystem;

namespace {

AppError code_error(std::errc error) {
  return AppError::io(std::make_error_code(error));
}

}  // namespace

// Collects the bytes and puts them in place on commit.
class MemoryAtomicWriter final : public AtomicWriter {
 public:
  MemoryAtomicWriter(MemoryFiles& files, fs::path target)
      : files_(files), target_(std::move(target)) {}

  // Takes no lock: the bytes belong to this writer alone until `commit`, so one writer must not be
  // shared between threads without care.
  Status append(std::string_view chunk) override {
    if (done_) return AppError::io_message("the file was already committed or abandoned");
    bytes_.append(chunk);
    return {};
  }
  Status commit() override {
    if (done_) return AppError::io_message("the file was already committed or abandoned");
    // Set before the change is asked for, so a refused commit ends the writer too: a second try
    // gets the error above and the target keeps its old content.
    done_ = true;
    std::lock_guard lock(files_.mutex_);
    if (Status change = files_.change_locked(); !change.ok()) return change;
    files_.put_locked(target_, std::move(bytes_));
    return {};
  }
  // Marking the writer is enough, since the target is not touched before `commit`. After a commit
  // this changes nothing.
  void abandon() override { done_ = true; }

 private:
  // Not owned: the writer must not outlive the MemoryFiles that made it.
  MemoryFiles& files_;
  fs::path target_;
  std::string bytes_;
  bool done_ = false;
};

// Counts one change, or refuses it once the limit is reached, as if the work had been cut off
// there. A refused change is not counted, so the later ones are refused as well until the limit is
// moved or lifted.
Status MemoryFiles::change_locked() {
  if (stop_at_ && changes_ >= *stop_at_) return code_error(std::errc::interrupted);
  ++changes_;
  return {};
}

void MemoryFiles::stop_changes_after(std::optional<std::size_t> changes) {
  std::lock_guard lock(mutex_);
  // The limit counts from now: with 5 changes made, a value of 2 sets it to 7, so the sixth and
  // seventh pass and the eighth is refused. 0 refuses the very next change; nothing lifts the
  // limit.
  stop_at_ = changes ? std::optional<std::size_t>(changes_ + *changes) : std::nullopt;
}

std::size_t MemoryFiles::changes() const {
  std::lock_guard lock(mutex_);
  return changes_;
}

// Stamps the nodes put after this call; those already there keep their time.
void MemoryFiles::set_time(std::chrono::system_clock::time_point time) {
  std::lock_guard lock(mutex_);
  time_ = time;
}

void MemoryFiles::put_folders_locked(const fs::path& folder) {
  const auto put_folder = [&](const fs::path& at) {
    // A folder already there keeps its time and number. Numbers only count up, so a new node does
    // not share one with an older node, and `stat` can give it out as the identity.
    if (!nodes_.contains(at)) nodes_.emplace(at, Node{FileKind::Folder, {}, time_, ++last_number_});
  };
  // Two ends are possible: a root is its own parent, and a relative path runs out to an empty one.
  // For /a/b this puts /a/b and /a and stops at the root, which is put below.
  for (fs::path at = folder; !at.empty() && at != at.parent_path(); at = at.parent_path()) {
    put_folder(at);
  }
  // The root holds what is put at the top, as any folder does.
  if (folder.has_root_path()) put_folder(folder.root_path());
}

// Every file put is a new one, as one written beside and renamed over the old is on the host.
void MemoryFiles::put_locked(const fs::path& file, std::string bytes, bool executable) {
  // Puts the parents as well, since `list_folder` and `create_new_file` look for a node of the
  // folder itself.
  put_folders_locked(file.parent_path());
  nodes_[file] = Node{FileKind::File, std::move(bytes), time_, ++last_number_, executable};
}

void MemoryFiles::put_folder(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  put_folders_locked(folder);
}

// Sets up content directly: it is not counted as a change, and neither the change limit nor a
// planted failure stops it.
void MemoryFiles::put(const fs::path& file, std::string bytes) {
  std::lock_guard lock(mutex_);
  put_locked(file, std::move(bytes));
}

void MemoryFiles::put_executable(const fs::path& file, std::string bytes) {
  std::lock_guard lock(mutex_);
  put_locked(file, std::move(bytes), true);
}

// Plants an error that operations looking in `failures_` return for exactly this path; a second
// call replaces the first. The node stays as it is, and `stat`, `content`, `canonical` and
// `create_folders` do not look there.
void MemoryFiles::fail(const fs::path& path, std::errc error) {
  std::lock_guard lock(mutex_);
  failures_[path] = error;
}

std::optional<std::string> MemoryFiles::content(const fs::path& file) const {
  std::lock_guard lock(mutex_);
  const auto found = nodes_.find(file);
  if (found == nodes_.end() || found->second.kind != FileKind::File) return std::nullopt;
  return found->second.bytes;
}

Result<std::string> MemoryFiles::read_file(const fs::path& file, std::uint64_t limit) const {
  auto bytes = read_whole(file);
  // A file of exactly `limit` bytes still passes.
  if (bytes.ok() && bytes->size() > limit) return too_large_file_error(limit);
  return bytes;
}

Result<std::string> MemoryFiles::read_whole(const fs::path& file) const {
  std::lock_guard lock(mutex_);
  if (auto failure = failures_.find(file); failure != failures_.end()) {
    return code_error(failure->second);
  }
  const auto found = nodes_.find(file);
  if (found == nodes_.end()) return code_error(std::errc::no_such_file_or_directory);
  if (found->second.kind == FileKind::Folder) return code_error(std::errc::is_a_directory);
  return found->second.bytes;
}

Status MemoryFiles::read_in_pieces(const fs::path& file,
                                   const std::function<Status(std::string_view)>& piece) const {
  // A copy taken under the lock, which is free again while `piece` runs, so `piece` may call back
  // into these files.
  auto bytes = read_whole(file);
  if (!bytes.ok()) return bytes.error();
  // Pieces of a few bytes, so a reader that joins them wrongly shows it.
  constexpr std::size_t kPiece = 7;
  // 16 bytes arrive as 7, 7 and 2, because `substr` cuts the last piece short. An empty file never
  // calls `piece`, and the first refusal ends the reading.
  for (std::size_t at = 0; at < bytes->size(); at += kPiece) {
    if (Status taken = piece(std::string_view(*bytes).substr(at, kPiece)); !taken.ok()) {
      return taken;
    }
  }
  return {};
}

Status MemoryFiles::write_file_atomically(const fs::path& file, std::string_view bytes, FileMode,
                                          LinkMode) {
  std::lock_guard lock(mutex_);
  if (auto failure = failures_.find(file); failure != failures_.end()) {
    return code_error(failure->second);
  }
  if (Status change = change_locked(); !change.ok()) return change;
  put_locked(file, std::string(bytes));
  return {};
}

Result<std::unique_ptr<AtomicWriter>> MemoryFiles::atomic_writer(const fs::path& file, FileMode,
                                                                 LinkMode, TempNaming) {
  // A planted failure shows here, when the writer is asked for, and is not looked up again at its
  // commit. No change is counted until then.
  std::lock_guard lock(mutex_);
  if (auto failure = failures_.find(file); failure != failures_.end()) {
    return code_error(failure->second);
  }
  return std::unique_ptr<AtomicWriter>(std::make_unique<MemoryAtomicWriter>(*this, file));
}

Result<std::optional<fs::path>> MemoryFiles::write_new_file(const std::vector<fs::path>& names,
                                                            std::string_view bytes,
                                                            const fs::path& like, FileMode) {
  std::lock_guard lock(mutex_);
  // Only the existence of `like` matters here; nothing is copied from it.
  if (!nodes_.contains(like)) return code_error(std::errc::no_such_file_or_directory);
  for (const fs::path& name : names) {
    // Names are tried in order, and a failure counts only if its name is reached: with a free and
    // b failing, a is written and b is never looked at; with a taken, b's error is returned.
    if (auto failure = failures_.find(name); failure != failures_.end()) {
      return code_error(failure->second);
    }
    if (nodes_.contains(name)) continue;
    if (Status change = change_locked(); !change.ok()) return change.error();
    put_locked(name, std::string(bytes));
    return std::optional<fs::path>(name);
  }
  // Every name was taken: this is a success holding no path, so callers must test the optional as
  // well as the result.
  return std::optional<fs::path>();
}

// The node goes to its new name as it is: the same file, as a rename keeps it on the host.
Result<std::optional<fs::path>> MemoryFiles::move_to_free_name(const fs::path& from,
                                                               const std::vector<fs::path>& names) {
  std::lock_guard lock(mutex_);
  if (auto failure = failures_.find(from); failure != failures_.end()) {
    return code_error(failure->second);
  }
  const auto found = nodes_.find(from);
  if (found == nodes_.end()) return code_error(std::errc::no_such_file_or_directory);
  if (found->second.kind != FileKind::File) return code_error(std::errc::is_a_directory);
  for (const fs::path& name : names) {
    if (auto failure = failures_.find(name); failure != failures_.end()) {
      return code_error(failure->second);
    }
    // `from` itself is among the nodes, so it counts as taken if it is listed.
    if (nodes_.contains(name)) continue;
    if (Status change = change_locked(); !change.ok()) return change.error();
    // `extract` allows the key to be changed without copying the node, but makes `found` invalid,
    // so it has to come after the last check that can return.
    auto node = nodes_.extract(found);
    node.key() = name;
    nodes_.insert(std::move(node));
    return std::optional<fs::path>(name);
  }
  return std::optional<fs::path>();
}

Status MemoryFiles::remove_file(const fs::path& file) {
  std::lock_guard lock(mutex_);
  if (auto failure = failures_.find(file); failure != failures_.end()) {
    return code_error(failure->second);
  }
  const auto found = nodes_.find(file);
  // A file that is already gone counts as removed and uses up no change.
  if (found == nodes_.end()) return {};
  if (found->second.kind == FileKind::Folder) return code_error(std::errc::is_a_directory);
  if (Status change = change_locked(); !change.ok()) return change;
  nodes_.erase(found);
  return {};
}

// A writer here holds its bytes apart until its commit, so no partial file is ever live.
void MemoryFiles::remove_abandoned_partial_files(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  // The whole sweep is one change, counted even when nothing matches. With no status to return, a
  // refusal shows only in the files that stay.
  if (!change_locked().ok()) return;
  // Direct children only: for /a, a partial file in /a goes while one in /a/b stays.
  std::erase_if(nodes_, [&folder](const auto& node) {
    const auto& [path, entry] = node;
    return path.parent_path() == folder && entry.kind == FileKind::File &&
           path.filename().string().ends_with(kPartialFileEnding);
  });
}

// Nothing here is ever being written: every temporary file of the target's is abandoned.
void MemoryFiles::remove_abandoned_temp_files(const fs::path& file) {
  std::lock_guard lock(mutex_);
  if (!change_locked().ok()) return;
  std::erase_if(nodes_, [&file](const auto& node) {
    const auto& [path, entry] = node;
    return path.parent_path() == file.parent_path() && entry.kind == FileKind::File &&
           is_temp_file_name(file, path.filename().string());
  });
}

Status MemoryFiles::create_new_file(const fs::path& file) {
  std::lock_guard lock(mutex_);
  if (auto failure = failures_.find(file); failure != failures_.end()) {
    return code_error(failure->second);
  }
  // The order decides which error is told: an existing path comes before anything about its
  // folder.
  if (nodes_.contains(file)) return code_error(std::errc::file_exists);
  // `put_locked` would make a missing folder, so its absence has to be caught before that call.
  const auto folder = nodes_.find(file.parent_path());
  if (folder == nodes_.end()) return code_error(std::errc::no_such_file_or_directory);
  if (folder->second.kind != FileKind::Folder) return code_error(std::errc::not_a_directory);
  if (Status change = change_locked(); !change.ok()) return change;
  put_locked(file, {});
  return {};
}

Status MemoryFiles::create_folders(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  // The whole chain is checked before anything is put: if /a is a file, asking for /a/b/c fails
  // without leaving some of the folders behind.
  for (fs::path at = folder; !at.empty() && at != at.parent_path(); at = at.parent_path()) {
    const auto found = nodes_.find(at);
    if (found != nodes_.end() && found->second.kind != FileKind::Folder) {
      return code_error(std::errc::not_a_directory);
    }
  }
  // One change however many folders are missing, even none.
  if (Status change = change_locked(); !change.ok()) return change;
  put_folders_locked(folder);
  return {};
}

Result<std::optional<FileInfo>> MemoryFiles::stat(const fs::path& path) const {
  std::lock_guard lock(mutex_);
  const auto found = nodes_.find(path);
  // A missing path is an answer holding nothing, not an error.
  if (found == nodes_.end()) return std::optional<FileInfo>();
  const Node& node = found->second;
  // The device is fixed, so the number alone tells nodes apart. A node carries one time, which
  // serves for both `modified` and `changed`.
  return std::optional<FileInfo>(FileInfo{.kind = node.kind,
                                          .size = node.bytes.size(),
                                          .modified = node.modified,
                                          .identity = {.device = 0, .number = node.number},
                                          .changed = node.modified});
}

bool MemoryFiles::is_executable_file(const fs::path& path) const {
  std::lock_guard lock(mutex_);
  if (failures_.contains(path)) return false;
  const auto found = nodes_.find(path);
  return found != nodes_.end() && found->second.kind == FileKind::File && found->second.executable;
}

// Paths are taken as written and there are no links: a path that exists is its own.
Result<fs::path> MemoryFiles::canonical(const fs::path& path) const {
  std::lock_guard lock(mutex_);
  // Worked out from the text alone: /a/./b and /a/x/../b both become /a/b, whether or not /a/x
  // exists.
  const fs::path normal = path.lexically_normal();
  if (!nodes_.contains(normal)) return code_error(std::errc::no_such_file_or_directory);
  return normal;
}

Result<std::vector<FolderEntry>> MemoryFiles::list_folder(const fs::path& folder) const {
  std::lock_guard lock(mutex_);
  if (auto failure = failures_.find(folder); failure != failures_.end()) {
    return code_error(failure->second);
  }
  const auto found = nodes_.find(folder);
  if (found == nodes_.end()) return code_error(std::errc::no_such_file_or_directory);
  if (found->second.kind != FileKind::Folder) return code_error(std::errc::not_a_directory);
  std::vector<FolderEntry> entries;
  for (const auto& [path, node] : nodes_) {
    // The root is its own parent and would list itself without the second test. Deeper paths have
    // another parent and drop out.
    if (path.parent_path() == folder && path != folder) {
      entries.push_back({path.filename().string(), node.kind});
    }
  }
  return entries;
}

Status MemoryFiles::write_in_folder(const fs::path& folder, const std::string& name,
                                    std::string_view bytes,
                                    const std::function<Status(const fs::path&)>& check) {
  {
    // Held for this block only, so that `check` below runs without the lock and may use these
    // files itself.
    std::lock_guard lock(mutex_);
    const auto found = nodes_.find(folder);
    if (found == nodes_.end()) return code_error(std::errc::no_such_file_or_directory);
    if (found->second.kind != FileKind::Folder) return code_error(std::errc::not_a_directory);
  }
  if (Status allowed = check(folder); !allowed.ok()) return allowed;
  std::lock_guard lock(mutex_);
  // The file is looked up only now, under the second lock, so whatever `check` did to it is seen.
  const fs::path file = folder / name;
  if (auto failure = failures_.find(file); failure != failures_.end()) {
    return code_error(failure->second);
  }
  if (const auto found = nodes_.find(file);
      found != nodes_.end() && found->second.kind != FileKind::File) {
    return AppError::io_message("not a regular file: " + name);
  }
  if (Status change = change_locked(); !change.ok()) return change;
  put_locked(file, std::string(bytes));
  return {};
}

}  // namespace qo::platform
