// Files the user chose in an open-file dialog, read for the pages: a page may read a file only
// once the user has picked it (never a path of its own making), and only a regular file of at most
// 50 MB, checked before anything is read.
#pragma once

#include <cstddef>
#include <string>

#include "result.h"

namespace pellory::chosen_files {

constexpr std::size_t kMaxSize = 50u << 20;  // 50 MB
constexpr const char* kNotChosen = "This file was not chosen in Pellory’s file dialog.";
constexpr const char* kNotRegular = "This is not a regular file.";
constexpr const char* kTooLarge = "This file is larger than 50 MB, larger than any bank statement.";

// Called with each path an open-file dialog answers (a person's choice or a test's answer).
void remember(const std::string& path);

// The file's bytes, or why not: not chosen, not a regular file, larger than kMaxSize, or the
// system's error text. Safe to call from any thread.
Result<std::string> read(const std::string& path);

}  // namespace pellory::chosen_files
