#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pellory::files {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closing can report a late write error, so callers that wrote check it.
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Status fail_errno() { return Status::fail(system_error(errno)); }

}  // namespace

std::string system_error(int code) { return std::strerror(code); }

Result<std::string> read_all(const std::string& path) {
  using R = Result<std::string>;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return R::fail(system_error(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return R::fail(system_error(errno));
  if (S_ISDIR(st.st_mode)) return R::fail(system_error(EISDIR));
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return R::fail(system_error(errno));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Status replace_durably(const std::string& path, const std::string& temp_path, std::string_view content) {
  Fd fd(::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail_errno();
  const auto abandon = [&](int code) {
    if (fd.get() >= 0) fd.close();
    ::unlink(temp_path.c_str());
    return Status::fail(system_error(code));
  };
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return abandon(errno);
  if (fd.close() != 0) return abandon(errno);
  if (::rename(temp_path.c_str(), path.c_str()) != 0) return abandon(errno);

  // The rename lives in the directory; flush it too, or a power cut can undo it.
  Fd dir(::open(dirname(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) return fail_errno();
  return ok_status();
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Status make_dirs(const std::string& dir) {
  if (dir.empty()) return Status::fail(system_error(ENOENT));
  std::string partial;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    partial = dir.substr(0, pos);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return fail_errno();
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return fail_errno();
  if (!S_ISDIR(st.st_mode)) return Status::fail(system_error(ENOTDIR));
  return ok_status();
}

std::string dirname(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace pellory::files
