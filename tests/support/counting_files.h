/*
 * Wraps another file system object and passes each operation through unchanged, adding one to a
 * counter on the way. The two reading methods also add up bytes when the path is the watched one.
 * A test calls `reset`, runs the command, then reads the counters; since they are atomic, the
 * command may do its file work on several threads.
 */
#pragma once

// Files that count the work asked of them: every call, and the bytes read of one watched file.
// For the tests whose point is how much a command does on the file system, counted, not timed.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace qo::testing {

class CountingFiles final : public platform::Files {
 public:
  // Without a watched path the comparison with an empty optional is false for any file, so
  // `bytes_read` stays at 0 while calls are still counted.
  explicit CountingFiles(std::shared_ptr<platform::Files> inner,
                         std::optional<std::filesystem::path> watched = std::nullopt)
      : inner_(std::move(inner)), watched_(std::move(watched)) {}

  // The bytes read of the watched file, and the calls made, since the last `reset`.
  std::size_t bytes_read() const { return bytes_read_; }
  std::size_t calls() const { return calls_; }
  // Clears the two counters one after the other, not as one step, so call it while no file work is
  // running.
  void reset() {
    bytes_read_ = 0;
    calls_ = 0;
  }

  Result<std::string> read_file(const std::filesystem::path& file,
                                std::uint64_t limit) const override {
    // Counted before the work is passed on, here and in the methods below, so a call that fails
    // counts too.
    ++calls_;
    auto read = inner_->read_file(file, limit);
    // Paths are compared as written, without resolving links or "..", so the watched path must be
    // spelled as the caller spells it. A failed read adds no bytes.
    if (read.ok() && file == watched_) bytes_read_ += read->size();
    return read;
  }
  Status read_in_pieces(const std::filesystem::path& file,
                        const std::function<Status(std::string_view)>& piece) const override {
    ++calls_;
    return inner_->read_in_pieces(file, [&](std::string_view bytes) {
      // Added before `piece` runs, so a piece its receiver rejects still counts as read. The whole
      // file is one call, however many pieces it comes in.
      if (file == watched_) bytes_read_ += bytes.size();
      return piece(bytes);
    });
  }
  Status write_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                               platform::FileMode mode, platform::LinkMode links) override {
    ++calls_;
    return inner_->write_file_atomically(file, bytes, mode, links);
  }
  Result<std::unique_ptr<platform::AtomicWriter>> atomic_writer(
      const std::filesystem::path& file, platform::FileMode mode, platform::LinkMode links,
      platform::TempNaming naming) override {
    // Only the request for the writer is counted; the writer comes straight from `inner_`, so what
    // is done through it is not.
    ++calls_;
    return inner_->atomic_writer(file, mode, links, naming);
  }
  void remove_abandoned_partial_files(const std::filesystem::path& folder) override {
    ++calls_;
    inner_->remove_abandoned_partial_files(folder);
  }
  void remove_abandoned_temp_files(const std::filesystem::path& file) override {
    ++calls_;
    inner_->remove_abandoned_temp_files(file);
  }
  Status create_new_file(const std::filesystem::path& file) override {
    ++calls_;
    return inner_->create_new_file(file);
  }
  Result<std::optional<std::filesystem::path>> write_new_file(
      const std::vector<std::filesystem::path>& names, std::string_view bytes,
      const std::filesystem::path& like, platform::FileMode mode) override {
    // One call, however many names are tried.
    ++calls_;
    return inner_->write_new_file(names, bytes, like, mode);
  }
  Result<std::optional<std::filesystem::path>> move_to_free_name(
      const std::filesystem::path& from, const std::vector<std::filesystem::path>& names) override {
    ++calls_;
    return inner_->move_to_free_name(from, names);
  }
  Status remove_file(const std::filesystem::path& file) override {
    ++calls_;
    return inner_->remove_file(file);
  }
  Status create_folders(const std::filesystem::path& folder) override {
    ++calls_;
    return inner_->create_folders(folder);
  }
  Result<std::optional<platform::FileInfo>> stat(const std::filesystem::path& path) const override {
    ++calls_;
    return inner_->stat(path);
  }
  bool is_executable_file(const std::filesystem::path& path) const override {
    ++calls_;
    return inner_->is_executable_file(path);
  }
  Result<std::filesystem::path> canonical(const std::filesystem::path& path) const override {
    ++calls_;
    return inner_->canonical(path);
  }
  Result<std::vector<platform::FolderEntry>> list_folder(
      const std::filesystem::path& folder) const override {
    ++calls_;
    return inner_->list_folder(folder);
  }
  Status write_in_folder(
      const std::filesystem::path& folder, const std::string& name, std::string_view bytes,
      const std::function<Status(const std::filesystem::path&)>& check) override {
    ++calls_;
    return inner_->write_in_folder(folder, name, bytes, check);
  }

 private:
  std::shared_ptr<platform::Files> inner_;
  std::optional<std::filesystem::path> watched_;
  // Mutable because the const reading methods count as well.
  mutable std::atomic<std::size_t> bytes_read_ = 0;
  mutable std::atomic<std::size_t> calls_ = 0;
};

}  // namespace qo::testing
