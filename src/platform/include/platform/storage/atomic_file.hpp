// Writing a whole file so that nobody ever sees it half written.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace vekora::platform {

// Puts bytes at path in one step, replacing what was there: a reader sees the old file or
// the new one whole, also when the program crashes or the disk fills up half way. The file
// gets mode (by default readable and writable by its owner only; the umask does not apply).
// The folder must exist. Fails with the system's description of the error, leaving the old
// file as it was.
Status replace_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                               std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_write);

// Creates path holding bytes, whole, unless something is already there: false when another
// thread or process was first (its file is left alone). The folder must exist.
Result<bool> create_file_exclusively(const std::filesystem::path& path, std::string_view bytes);

// A file written piece by piece beside path (a hidden name in the same folder), for content too
// large to hold in memory, that takes path's place whole when committed. Dropped before that,
// or when a step fails, it is removed and path is as it was. It has mode from the start (the
// umask does not apply). Errors are the system's descriptions.
class PendingFile {
 public:
  static Result<PendingFile> create(const std::filesystem::path& path,
                                    std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                                  std::filesystem::perms::owner_write);
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  ~PendingFile();

  Status append(std::string_view bytes);
  // Where the bytes are until the commit, for reading them back.
  const std::filesystem::path& written_path() const { return temporary_; }
  // Written through to the disk, then in place of path (as replace_file_atomically does).
  Status commit() &&;
  // The same, unless something is already at path: false then (as create_file_exclusively).
  Result<bool> commit_if_absent() &&;

 private:
  PendingFile(std::filesystem::path target, std::filesystem::path temporary, int fd)
      : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {}
  Status sync_and_close();
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temporary_;  // empty once committed or discarded
  int fd_ = -1;
};

}  // namespace vekora::platform
