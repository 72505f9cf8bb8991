// Whole-file reads and durable replacement of a file.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace pellory::files {

// The system's error text for errno `code`.
std::string system_error(int code);

Result<std::string> read_all(const std::string& path);

// Writes `content` to `temp_path` (created with default permissions or truncated), flushes it
// to the device, renames it over `path` and flushes the directory, so that a crash at any
// moment leaves either the old file or the new one. The temporary file is removed on failure.
Status replace_durably(const std::string& path, const std::string& temp_path, std::string_view content);

bool exists(const std::string& path);

// Creates `dir` and any missing parent.
Status make_dirs(const std::string& dir);

std::string dirname(const std::string& path);

}  // namespace pellory::files
