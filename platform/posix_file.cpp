// The file layer on POSIX systems.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>
#include <string>

#include "platform/file.h"

namespace td0::platform {

namespace {

constexpr std::uint64_t kLargestOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
// Room left in a file name for the temporary file's prefix and suffix.
constexpr std::size_t kLongestBaseInTemporaryName = 160;

// Closes a descriptor when it goes; -1 holds none.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

std::uint64_t RandomWord() {
  std::uint64_t word = 0;
  // getentropy (not getrandom) is what every POSIX system has, the page's
  // WebAssembly runtime included.
  if (::getentropy(&word, sizeof word) == 0) return word;
  // No entropy: the clock and the process still make a name that O_EXCL checks.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^ static_cast<std::uint64_t>(now.tv_sec) ^
         (static_cast<std::uint64_t>(::getpid()) << 40);
}

class PosixReplacement final : public ReplacementFile {
 public:
  PosixReplacement(int fd, int lock_fd, std::string temporary, std::string target, std::string directory)
      : fd_(fd),
        lock_(lock_fd),
        temporary_(std::move(temporary)),
        target_(std::move(target)),
        directory_(std::move(directory)) {}

  ~PosixReplacement() override {
    if (!finished_) Discard();
  }
  PosixReplacement(const PosixReplacement&) = delete;
  PosixReplacement& operator=(const PosixReplacement&) = delete;

  std::size_t Read(void* buffer, std::size_t count) override {
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (fd_.get() >= 0 && done < count) {
      const ssize_t n = ::read(fd_.get(), out + done, count - done);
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
      if (fd_.get() < 0) {
        Fail(EBADF);
        break;
      }
      const ssize_t n = ::write(fd_.get(), in + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write of 0 bytes makes no progress: the disk is as full as can be.
        Fail(n < 0 ? errno : ENOSPC);
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  std::uint64_t Position() const override {
    const off_t at = fd_.get() >= 0 ? ::lseek(fd_.get(), 0, SEEK_CUR) : -1;
    return at < 0 ? 0 : static_cast<std::uint64_t>(at);
  }

  void SetPosition(std::uint64_t position) override {
    if (fd_.get() < 0) return;
    ::lseek(fd_.get(), static_cast<off_t>(position < kLargestOffset ? position : kLargestOffset), SEEK_SET);
  }

  std::uint64_t Size() const override {
    struct stat st {};
    return fd_.get() >= 0 && ::fstat(fd_.get(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }

  // Position stays where it is, except that emptying the file puts it at 0.
  void SetSize(std::uint64_t size) override {
    if (fd_.get() < 0) return;
    if (::ftruncate(fd_.get(), static_cast<off_t>(size < kLargestOffset ? size : kLargestOffset)) != 0) {
      Fail(errno);
    }
    if (size == 0) ::lseek(fd_.get(), 0, SEEK_SET);
  }

  bool Commit() override {
    if (fd_.get() < 0 || finished_) {
      Fail(EBADF);
      return false;
    }
    // The data reach the disk before the name does, so that a crash after
    // the rename cannot show an empty or partial file under the old name.
    if (error_ == 0 && ::fsync(fd_.get()) != 0) Fail(errno);
    if (::close(fd_.Release()) != 0) Fail(errno);
    if (error_ == 0 && ::rename(temporary_.c_str(), target_.c_str()) != 0) Fail(errno);
    if (error_ != 0) {
      Discard();
      return false;
    }
    finished_ = true;
    lock_.Reset();
    // The rename itself reaches the disk with its directory; the new file is
    // in place whether or not this succeeds, so it is not a failure.
    Descriptor directory(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
    return true;
  }

  int error() const override { return error_; }

 private:
  void Fail(int error) {
    if (error_ == 0) error_ = error != 0 ? error : EIO;
  }

  void Discard() {
    fd_.Reset();
    if (!finished_) ::unlink(temporary_.c_str());
    finished_ = true;
    lock_.Reset();
  }

  Descriptor fd_;
  // The replaced file, held locked against other writers while this exists.
  Descriptor lock_;
  std::string temporary_;
  std::string target_;
  std::string directory_;
  int error_ = 0;
  // Committed, or discarded: the temporary file is no longer ours to remove.
  bool finished_ = false;
};

// The file a save replaces: `path`, or for a symbolic link the file it
// finally names. False with errno for a link that names nothing.
bool ResolveTarget(const char* path, std::string& target) {
  struct stat st {};
  if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    char* resolved = ::realpath(path, nullptr);
    if (resolved == nullptr) return false;
    target = resolved;
    std::free(resolved);
    return true;
  }
  target = path;
  return true;
}

}  // namespace

std::unique_ptr<ReplacementFile> BeginReplacing(const char* path, int& error) {
  error = 0;
  if (path == nullptr || path[0] == '\0') {
    error = ENOENT;
    return nullptr;
  }
  std::string target;
  if (!ResolveTarget(path, target)) {
    error = errno;
    return nullptr;
  }
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    // A directory, device or pipe of that name is not replaced by a file.
    error = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
    return nullptr;
  }

  // Another writer that holds the old file locked keeps it; readers are not
  // held up.
  Descriptor lock;
  if (exists) {
    lock.Reset(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (lock.get() >= 0 && ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
      error = errno;
      return nullptr;
    }
  }

  const std::size_t slash = target.find_last_of('/');
  const std::string prefix = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = target.substr(prefix.size()).substr(0, kLongestBaseInTemporaryName);
  const std::string directory = prefix.empty() ? std::string(".") : prefix;

  // 0666 less the umask: the normal attributes of a new file.
  Descriptor fd;
  std::string temporary;
  for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(RandomWord()));
    temporary = prefix + "." + base + suffix + ".tmp";
    fd.Reset(::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (fd.get() < 0 && errno != EEXIST) break;
  }
  if (fd.get() < 0) {
    error = errno;
    return nullptr;
  }
  if (exists) {
    // The owner first: changing it may clear set-id bits that the mode sets.
    if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
      // Not ours to give away; the file stays the saving user's.
    }
    if (::fchmod(fd.get(), old.st_mode & 07777) != 0) {
      error = errno;
      fd.Reset();
      ::unlink(temporary.c_str());
      return nullptr;
    }
  }
  std::unique_ptr<ReplacementFile> file(
      new (std::nothrow) PosixReplacement(fd.get(), lock.get(), temporary, target, directory));
  if (file == nullptr) {
    fd.Reset();
    ::unlink(temporary.c_str());
    error = ENOMEM;
    return nullptr;
  }
  fd.Release();
  lock.Release();
  return file;
}

std::optional<FileIdentity> IdentifyFile(const char* path) {
  struct stat st {};
  if (path == nullptr || ::stat(path, &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool IsSameFile(const char* first, const char* second) {
  const auto a = IdentifyFile(first);
  return a && a == IdentifyFile(second);
}

std::string SystemErrorText(int error) {
  char buffer[256] = "";
  // The GNU strerror_r may return a static text instead of filling the buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  return ::strerror_r(error, buffer, sizeof buffer);
#else
  return ::strerror_r(error, buffer, sizeof buffer) == 0 ? buffer : "Unknown error " + std::to_string(error);
#endif
}

}  // namespace td0::platform
