/*
 * Climbs two directories from an absolute executable path, so /usr/bin/pellory leads to
 * /usr/share/pellory-desktop/package-type, which must be a regular file.
 */
#include "package_install.h"

#include <sys/stat.h>

#include "files.h"

namespace pellory::package_install {

bool installed_by_package(const std::string& executable) {
  if (executable.empty() || executable.front() != '/') return false;
  const std::string marker = files::dirname(files::dirname(executable)) + "/" + kMarker;
  struct stat info {};
  return ::stat(marker.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace pellory::package_install
