// The file layer on POSIX systems.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <new>

#include "platform/file.h"

namespace td0::platform {

namespace {

constexpr std::uint64_t kLargestOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

class PosixFile final : public WritableFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  std::size_t Read(void* buffer, std::size_t count) override {
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      const ssize_t n = ::read(fd_, out + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  std::size_t Write(const void* buffer, std::size_t count) override {
    const auto* in = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      const ssize_t n = ::write(fd_, in + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  std::uint64_t Position() const override {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    return at < 0 ? 0 : static_cast<std::uint64_t>(at);
  }

  void SetPosition(std::uint64_t position) override {
    ::lseek(fd_, static_cast<off_t>(position < kLargestOffset ? position : kLargestOffset), SEEK_SET);
  }

  std::uint64_t Size() const override {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }

  // Position stays where it is, except that emptying the file puts it at 0.
  void SetSize(std::uint64_t size) override {
    if (size == 0) {
      Truncate();
    } else {
      ::ftruncate(fd_, static_cast<off_t>(size < kLargestOffset ? size : kLargestOffset));
    }
  }

  bool Truncate() override { return ::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0; }

 private:
  int fd_;
};

bool IsPlainFile(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::unique_ptr<WritableFile> OpenFileForWriting(const char* path) {
  if (path == nullptr || path[0] == '\0') return nullptr;
  // A directory, device or pipe of that name is not opened at all.
  struct stat st {};
  if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) return nullptr;

  constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOCTTY;
  bool created = false;
  int fd = ::open(path, kFlags);
  if (fd < 0 && errno == ENOENT) {
    // 0666 less the umask: the normal attributes of a new file.
    fd = ::open(path, kFlags | O_CREAT | O_EXCL, 0666);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(path, kFlags);
  }
  if (fd < 0) return nullptr;

  // No share modes here: an exclusive advisory lock keeps out every other
  // writer that locks, as saves through this layer do; readers are not held up.
  if (!IsPlainFile(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    if (created) ::unlink(path);
    return nullptr;
  }
  std::unique_ptr<WritableFile> file(new (std::nothrow) PosixFile(fd));
  if (file == nullptr) ::close(fd);
  return file;
}

bool IsSameFile(const char* first, const char* second) {
  struct stat a {}, b {};
  return first != nullptr && second != nullptr && ::stat(first, &a) == 0 && ::stat(second, &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace td0::platform
