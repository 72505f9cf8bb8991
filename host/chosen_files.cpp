/*
 * Keeps a process-wide set of paths that remember() fills and nothing empties, and lets read()
 * open only a path whose exact text is in it.
 */
#include "chosen_files.h"

#include <mutex>
#include <set>

#include "files.h"

namespace pellory::chosen_files {
namespace {

std::mutex lock;
std::set<std::string>& chosen() {
  static std::set<std::string> paths;
  return paths;
}

}  // namespace

void remember(const std::string& path) {
  const std::lock_guard guard(lock);
  chosen().insert(path);
}

Result<std::string> read(const std::string& path) {
  {
    // Held for the lookup only, so a long read does not block remember().
    const std::lock_guard guard(lock);
    if (!chosen().contains(path)) return Result<std::string>::fail(kNotChosen);
  }
  auto bytes = files::read_all(path, kMaxSize);
  if (bytes) return bytes;
  if (bytes.error() == files::kNotRegular) return Result<std::string>::fail(kNotRegular);
  if (bytes.error() == files::kTooLarge) return Result<std::string>::fail(kTooLarge);
  return bytes;
}

}  // namespace pellory::chosen_files
