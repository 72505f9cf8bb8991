/*
 * Reads a regular file into a string and replaces a file by way of a temporary one.
 * replace_durably runs the whole sequence: create opens the temporary file, write fills it, and
 * commit flushes, closes and renames it. A failure in write, or in commit up to the rename, goes
 * through abandon, which leaves fd_ at -1 so that later calls return the text for EBADF.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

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

 private:
  int fd_;
};

Status fail_errno() { return Status::fail(system_error(errno)); }

}  // namespace

std::string system_error(int code) { return std::strerror(code); }

Result<std::string> read_all(const std::string& path, std::size_t max_size) {
  using R = Result<std::string>;
  // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer; the
  // flag changes nothing for a regular file.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return R::fail(system_error(errno));
  struct stat st {};
  // Asks the open descriptor, not the path, so the type and size belong to the very file that is
  // read below.
  if (::fstat(fd.get(), &st) != 0) return R::fail(system_error(errno));
  if (!S_ISREG(st.st_mode)) return R::fail(kNotRegular);
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_size) return R::fail(kTooLarge);
  // Read straight into the result. The size is a hint (the file may change while we read), but
  // never more than `max_size` + 1 bytes are taken: the extra byte tells a file that grew.
  std::string out(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    // The spare byte lets an unchanged file end without growing: 100 bytes get a buffer of 101,
    // one read fills 100 and the next returns 0. A full buffer means the file grew; it doubles up
    // to max_size + 1, and filling that too proves the limit was passed.
    if (used == out.size()) {
      if (out.size() > max_size) return R::fail(kTooLarge);
      out.resize(std::min(out.size() * 2, max_size + 1));
    }
    const ssize_t n = ::read(fd.get(), out.data() + used, out.size() - used);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return R::fail(system_error(errno));
    }
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  return out;
}

DurableFile::DurableFile(int fd, std::string path, std::string temp_path)
    : fd_(fd), path_(std::move(path)), temp_path_(std::move(temp_path)) {}

// The source is left with no descriptor and marked committed, so its destructor neither closes the
// file nor unlinks the temporary file that now belongs to this object.
DurableFile::DurableFile(DurableFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      temp_path_(std::move(other.temp_path_)),
      committed_(std::exchange(other.committed_, true)) {}

DurableFile::~DurableFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temp_path_.c_str());
}

Result<DurableFile> DurableFile::create(std::string path, std::string temp_path) {
  const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Result<DurableFile>::fail(system_error(errno));
  return DurableFile(fd, std::move(path), std::move(temp_path));
}

// Takes the error as a value because close and unlink below may overwrite errno.
Status DurableFile::abandon(int code) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(temp_path_.c_str());
  committed_ = true;  // nothing left to clean up
  return Status::fail(system_error(code));
}

Status DurableFile::write(std::string_view bytes) {
  if (fd_ < 0) return Status::fail(system_error(EBADF));
  std::size_t done = 0;
  // A write may take only part of the bytes, so the loop resumes at the first one not yet written;
  // an empty view succeeds without a system call.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return ok_status();
}

Status DurableFile::commit() {
  if (fd_ < 0) return Status::fail(system_error(EBADF));
  if (::fsync(fd_) != 0) return abandon(errno);
  // Closing can report a late write error.
  const int fd = std::exchange(fd_, -1);
  // fd_ is already -1 here, so abandon and the destructor cannot close the same number twice.
  if (::close(fd) != 0) return abandon(errno);
  if (::rename(temp_path_.c_str(), path_.c_str()) != 0) return abandon(errno);
  // From here the temporary name no longer exists, and the destructor must not unlink it.
  committed_ = true;

  // The rename lives in the directory; flush it too, or a power cut can undo it.
  Fd dir(::open(dirname(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A failure here is reported although the new content already stands at path_.
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) return fail_errno();
  return ok_status();
}

Status replace_durably(const std::string& path, const std::string& temp_path, std::string_view content) {
  auto file = DurableFile::create(path, temp_path);
  if (!file) return Status::fail(file.error());
  if (auto written = file->write(content); !written) return written;
  return file->commit();
}

bool exists(const std::string& path) {
  struct stat st {};
  // Follows symbolic links, and any stat failure counts as absent, a dangling link or an
  // unreadable parent included.
  return ::stat(path.c_str(), &st) == 0;
}

Status make_dirs(const std::string& dir) {
  if (dir.empty()) return Status::fail(system_error(ENOENT));
  std::string partial;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 skips a leading slash: "/a/b" makes "/a", then "/a/b" once the search
    // gives npos.
    pos = dir.find('/', pos + 1);
    partial = dir.substr(0, pos);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return fail_errno();
  }
  struct stat st {};
  // EEXIST above also covers a plain file of that name, so the final path is checked to be a
  // directory.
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
