// One Pellory per user. The desktop session keeps it unique (GApplication with the application
// identifier: a second launch hands its links to the running one and ends). Beneath that, the
// running instance holds an exclusive lock on a file in the data folder, so that a process the
// session does not catch (another session of the same user, no session bus at all) cannot write
// the same store: it says so and ends without touching the store.
#pragma once

#include <string>

#include "result.h"

namespace pellory::instance {

constexpr const char* kLockFileName = "pellory.lock";
constexpr const char* kAlreadyRunning = "Pellory is already running.";

// Takes the lock on `dir` (created when missing) and keeps it until the process ends or executes
// another program. Fails with kAlreadyRunning when another process holds it, or with the system's
// error text.
Status lock_folder(const std::string& dir);

// The same for the application's data folder.
Status lock_data_folder();

}  // namespace pellory::instance
