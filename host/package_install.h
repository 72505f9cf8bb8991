// Whether this copy of Pellory was installed by a system package. The Debian package (see
// scripts/package-deb) puts a file share/pellory-desktop/package-type ("deb") in the prefix of
// the executable: /usr/share/… beside /usr/bin/pellory. Such a copy is the package manager's to
// replace; Pellory never updates it itself.
#pragma once

#include <string>

namespace pellory::package_install {

constexpr const char* kMarker = "share/pellory-desktop/package-type";

// False for a copy that no package installed (a build, or one put in place by `make install`).
bool installed_by_package(const std::string& executable);

}  // namespace pellory::package_install
