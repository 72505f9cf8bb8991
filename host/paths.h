// Per-user directories, resolved afresh on every call (the environment is the only input).
#pragma once

#include <string>

#include "result.h"

namespace pellory::paths {

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
Result<std::string> user_data_dir();
// $XDG_CACHE_HOME when it is an absolute path, else ~/.cache.
Result<std::string> user_cache_dir();
// The application's own data directory (user data dir + application identifier), created
// with any missing parent.
Result<std::string> app_data_dir();
Result<std::string> app_cache_dir();

}  // namespace pellory::paths
