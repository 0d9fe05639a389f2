// The file layer on POSIX systems.
#include <dirent.h>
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

// ".BASE.<pid>.<16 hex digits>.tmp": the name a temporary file of the
// target BASE gets, recognisable by a later save of that target.
std::string TemporaryName(const std::string& base) {
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%ld.%016llx.tmp", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(RandomWord()));
  return "." + base + suffix;
}

bool IsTemporaryNameOf(const char* name, const std::string& base) {
  const std::size_t length = std::strlen(name);
  if (length < base.size() + 2 || name[0] != '.' || std::memcmp(name + 1, base.data(), base.size()) != 0) {
    return false;
  }
  const char* p = name + 1 + base.size();
  if (*p++ != '.') return false;
  const char* digits = p;
  while (*p >= '0' && *p <= '9') ++p;
  if (p == digits || *p++ != '.') return false;
  for (int i = 0; i < 16; ++i, ++p) {
    if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
  }
  return std::strcmp(p, ".tmp") == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the temporary files of `base` whose writers are gone. A writer
// holds its file locked from its creation to its rename, so a lock that can
// be taken belongs to nobody; the name is removed while the lock is held and
// only if it still names the file locked (a writer that lost it in the
// instant between its create and its lock makes another).
void RemoveStaleTemporaries(int directory, const std::string& base) {
  const int listing_fd = ::dup(directory);
  if (listing_fd < 0) return;
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    ::close(listing_fd);
    return;
  }
  ::rewinddir(listing);
  while (const dirent* entry = ::readdir(listing)) {
    if (!IsTemporaryNameOf(entry->d_name, base)) continue;
    Descriptor stale(::openat(directory, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat held {}, named {};
    if (stale.get() < 0 || ::fstat(stale.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    if (::flock(stale.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (::fstatat(directory, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named)) {
      ::unlinkat(directory, entry->d_name, 0);
    }
  }
  ::closedir(listing);
}

class PosixReplacement final : public ReplacementFile {
 public:
  PosixReplacement(int fd, int lock_fd, int directory_fd, std::string temporary, std::string target_name,
                   std::string directory, const ReplacementOptions& options)
      : fd_(fd),
        lock_(lock_fd),
        directory_fd_(directory_fd),
        temporary_(std::move(temporary)),
        target_name_(std::move(target_name)),
        directory_(std::move(directory)),
        options_(options) {}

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
      if (fd_.get() < 0 || finished_) {
        Fail(EBADF);
        break;
      }
      if (const int injected = Injected(ReplacementStep::kWrite)) {
        Fail(injected);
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
    if (error_ == 0) {
      const int injected = Injected(ReplacementStep::kFlush);
      if (injected != 0 || ::fsync(fd_.get()) != 0) Fail(injected != 0 ? injected : errno);
    }
    if (error_ == 0 && temporary_.empty()) Link();
    if (error_ == 0) {
      const int injected = Injected(ReplacementStep::kRename);
      if (injected != 0 ||
          ::renameat(directory_fd_.get(), temporary_.c_str(), directory_fd_.get(), target_name_.c_str()) != 0) {
        Fail(injected != 0 ? injected : errno);
      }
    }
    if (error_ != 0) {
      Discard();
      return false;
    }
    finished_ = true;
    Named(false);
    // The file's lock goes only now: until the rename its name was ours.
    fd_.Reset();
    lock_.Reset();
    // The rename itself reaches the disk with its directory; the new file is
    // in place whether or not this succeeds, so it is not a failure.
    if (options_.sync_directory) ::fsync(directory_fd_.get());
    directory_fd_.Reset();
    return true;
  }

  int error() const override { return error_; }
  const std::string& directory() const override { return directory_; }

 private:
  void Fail(int error) {
    if (error_ == 0) error_ = error != 0 ? error : EIO;
  }

  int Injected(ReplacementStep step) const { return options_.fault ? options_.fault(step) : 0; }

  void Named(bool exists) const {
    if (options_.named && !temporary_.empty()) options_.named(directory_ + "/" + temporary_, exists);
  }

  // Gives the unnamed file a temporary name to rename from: a name can only
  // be renamed over the target, and linking cannot replace one. Without the
  // privilege AT_EMPTY_PATH asks for, the file's /proc link does the same.
  void Link() {
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
      temporary_ = TemporaryName(target_name_.substr(0, kLongestBaseInTemporaryName));
      Named(true);
      if (::linkat(fd_.get(), "", directory_fd_.get(), temporary_.c_str(), AT_EMPTY_PATH) == 0 ||
          ((errno == ENOENT || errno == EPERM) &&
           ::linkat(AT_FDCWD, self, directory_fd_.get(), temporary_.c_str(), AT_SYMLINK_FOLLOW) == 0)) {
        return;
      }
      const int failure = errno;
      Named(false);
      temporary_.clear();
      if (failure != EEXIST) {
        Fail(failure);
        return;
      }
    }
    Fail(EEXIST);
  }

  // Removes the name while the lock still says it is ours, then closes.
  void Discard() {
    if (!finished_ && !temporary_.empty()) {
      ::unlinkat(directory_fd_.get(), temporary_.c_str(), 0);
      Named(false);
    }
    fd_.Reset();
    finished_ = true;
    lock_.Reset();
    directory_fd_.Reset();
  }

  Descriptor fd_;
  // The replaced file, held locked against other writers while this exists.
  Descriptor lock_;
  Descriptor directory_fd_;
  // The temporary file's name in the directory; empty while it has none.
  std::string temporary_;
  std::string target_name_;
  std::string directory_;
  ReplacementOptions options_;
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

// A file system without unnamed files says so in one of these.
bool NoUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// Creates the named temporary file and takes its lock. A name that a stale
// file's remover took in the instant before the lock is no longer ours: the
// file is left to it and another name made.
int CreateNamed(int directory, const std::string& base, const std::function<void(const std::string&, bool)>& named,
                const std::string& directory_path, std::string& temporary) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = TemporaryName(base);
    const std::string full = directory_path + "/" + temporary;
    if (named) named(full, true);
    Descriptor fd(::openat(directory, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (fd.get() < 0) {
      const int failure = errno;
      if (named) named(full, false);
      if (failure != EEXIST) {
        errno = failure;
        return -1;
      }
      continue;
    }
    struct stat held {}, now {};
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(fd.get(), &held) == 0 &&
        ::fstatat(directory, temporary.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, now)) {
      return fd.Release();
    }
    if (named) named(full, false);
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

std::unique_ptr<ReplacementFile> BeginReplacing(const char* path, int& error, const ReplacementOptions& options) {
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
  // A file its user could not open for writing is one they mean to keep: the
  // rename would replace it all the same, so it is refused here. The
  // effective IDs decide, as they do for open.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    error = errno;
    return nullptr;
  }

  // Another writer that holds the old file locked keeps it; readers are not
  // held up.
  Descriptor lock;
  if (exists) {
    lock.Reset(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (lock.get() >= 0 && ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
      error = errno;
      return nullptr;
    }
  }

  const std::size_t slash = target.find_last_of('/');
  const std::string prefix = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string target_name = target.substr(prefix.size());
  const std::string base = target_name.substr(0, kLongestBaseInTemporaryName);
  const std::string directory = prefix.empty() ? std::string(".") : prefix.size() == 1 ? prefix
                                                                                        : prefix.substr(0, prefix.size() - 1);
  Descriptor directory_fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory_fd.get() < 0) {
    error = errno;
    return nullptr;
  }
  RemoveStaleTemporaries(directory_fd.get(), base);

  // 0666 less the umask: the normal attributes of a new file.
  Descriptor fd;
  std::string temporary;
  int unnamed_error = options.fault ? options.fault(ReplacementStep::kCreateUnnamed) : 0;
  // An unnamed file is linked in Commit through /proc (or AT_EMPTY_PATH,
  // which needs a privilege): without /proc it gets a name from the start.
  if (unnamed_error == 0 && ::geteuid() != 0 && ::access("/proc/self/fd", X_OK) != 0) unnamed_error = EOPNOTSUPP;
  if (unnamed_error == 0) {
    fd.Reset(::openat(directory_fd.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (fd.get() < 0) unnamed_error = errno;
  }
  if (fd.get() >= 0) {
    // Locked now, so that the name it gets in Commit is never taken for stale.
    ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } else if (NoUnnamedFiles(unnamed_error)) {
    fd.Reset(CreateNamed(directory_fd.get(), base, options.named, directory, temporary));
  } else {
    errno = unnamed_error;
  }
  if (fd.get() < 0) {
    error = errno;
    return nullptr;
  }
  auto discard = [&] {
    if (!temporary.empty()) {
      ::unlinkat(directory_fd.get(), temporary.c_str(), 0);
      if (options.named) options.named(directory + "/" + temporary, false);
    }
  };
  if (exists) {
    // The owner first: changing it clears set-id bits, which are not carried
    // over anyway: a new file does not inherit the right to run as someone.
    if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
      // Not ours to give away; the file stays the saving user's.
    }
    if (::fchmod(fd.get(), old.st_mode & 07777 & ~(S_ISUID | S_ISGID)) != 0) {
      error = errno;
      discard();
      return nullptr;
    }
  }
  std::unique_ptr<ReplacementFile> file(new (std::nothrow) PosixReplacement(
      fd.get(), lock.get(), directory_fd.get(), temporary, target_name, directory, options));
  if (file == nullptr) {
    discard();
    error = ENOMEM;
    return nullptr;
  }
  fd.Release();
  lock.Release();
  directory_fd.Release();
  return file;
}

bool IsHeldByAnotherWriter(int error) { return error == EWOULDBLOCK; }

bool SyncDirectory(const std::string& directory) {
  Descriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.get() >= 0 && ::fsync(fd.get()) == 0;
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
