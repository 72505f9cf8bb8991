// The publisher's update key, set when the host is built (CMake setting PELLORY_UPDATE_KEY; see
// the README for making one).
#include "update.h"

namespace pellory::update {

const char kBuiltInKey[] = PELLORY_UPDATE_KEY;

}  // namespace pellory::update
