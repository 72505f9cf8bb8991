#include "instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "files.h"
#include "paths.h"

namespace pellory::instance {

Status lock_folder(const std::string& dir) {
  if (auto made = files::make_dirs(dir); !made) return made;
  const std::string path = dir + "/" + kLockFileName;
  // Closed on exec, so that a restart (which executes the program anew) lets go of it.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Status::fail(files::system_error(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    ::close(fd);
    return Status::fail(code == EWOULDBLOCK ? kAlreadyRunning : files::system_error(code));
  }
  return ok_status();  // the descriptor stays open for the life of the process
}

Status lock_data_folder() {
  auto dir = paths::app_data_dir();
  if (!dir) return Status::fail(dir.error());
  return lock_folder(dir.value());
}

}  // namespace pellory::instance
