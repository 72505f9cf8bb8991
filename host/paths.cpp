/*
 * Works out the per-user data and cache directories from the environment, then the home directory,
 * then the password database. Each step passes a Result on, so a caller gets the error of the step
 * that failed. The user_ functions only compute a path; the app_ functions also create the
 * directory.
 */
#include "paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "app_info.h"
#include "files.h"

namespace pellory::paths {
namespace {

Result<std::string> home_dir() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
    return std::string(pw->pw_dir);
  return Result<std::string>::fail("could not find the home directory");
}

Result<std::string> xdg_dir(const char* variable, const char* fallback) {
  // A relative or empty value counts as unset; a relative one would make the result depend on the
  // working directory.
  if (const char* value = std::getenv(variable); value && value[0] == '/') return std::string(value);
  auto home = home_dir();
  if (!home) return home;
  return home.value() + fallback;
}

Result<std::string> ensure(Result<std::string> base) {
  if (!base) return base;
  std::string dir = base.value() + "/" + app::kIdentifier;
  if (auto made = files::make_dirs(dir); !made) return Result<std::string>::fail(made.error());
  return dir;
}

}  // namespace

Result<std::string> user_data_dir() { return xdg_dir("XDG_DATA_HOME", "/.local/share"); }
Result<std::string> user_cache_dir() { return xdg_dir("XDG_CACHE_HOME", "/.cache"); }
Result<std::string> app_data_dir() { return ensure(user_data_dir()); }
Result<std::string> app_cache_dir() { return ensure(user_cache_dir()); }

}  // namespace pellory::paths
