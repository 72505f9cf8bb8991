// Whole-file reads and durable replacement of a file.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace pellory::files {

// The system's error text for errno `code`.
std::string system_error(int code);

Result<std::string> read_all(const std::string& path);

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
