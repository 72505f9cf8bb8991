// The version this program reports and the update service compares releases against. Each
// program that links the host gets the project's version from the host library's copy of this
// file, unless it compiles its own copy with another PELLORY_VERSION (a test build does).
#include "app_info.h"

namespace pellory::app {

const char kVersion[] = PELLORY_VERSION;

}  // namespace pellory::app
