// Whole-file reads and durable replacement of a file.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace pellory::files {

// The system's error text for errno `code`.
std::string system_error(int code);

// Nothing the host reads is larger than this: a store file, a backup file, a settings file.
constexpr std::size_t kMaxReadSize = 256u << 20;  // 256 MiB

// Why `read_all` refused a path before reading it.
constexpr const char* kNotRegular = "not a regular file";
constexpr const char* kTooLarge = "file is larger than 256 MiB";

// The whole content of the regular file at `path`. A FIFO, device, socket or directory is
// refused with kNotRegular without blocking on it, and a file of more than `max_size` bytes
// with kTooLarge, before anything is read; a file that grows while it is read is cut off there
// and refused the same way. Other failures give the system's error text.
Result<std::string> read_all(const std::string& path, std::size_t max_size = kMaxReadSize);

// Replaces a file so that a crash at any moment leaves either the old file or the new one:
// the content goes to a temporary file (created with default permissions, or truncated), which
// is flushed to the device, renamed over the target, and the directory flushed in turn.
// Until `commit` succeeds, the temporary file is removed when this object goes away.
class DurableFile {
 public:
  static Result<DurableFile> create(std::string path, std::string temp_path);
  DurableFile(DurableFile&& other) noexcept;
  DurableFile& operator=(DurableFile&&) = delete;
  ~DurableFile();

  Status write(std::string_view bytes);
  Status commit();

 private:
  DurableFile(int fd, std::string path, std::string temp_path);
  Status abandon(int code);
  int fd_;
  std::string path_;
  std::string temp_path_;
  bool committed_ = false;
};

Status replace_durably(const std::string& path, const std::string& temp_path, std::string_view content);

bool exists(const std::string& path);

// Creates `dir` and any missing parent.
Status make_dirs(const std::string& dir);

std::string dirname(const std::string& path);

}  // namespace pellory::files
