#include "platform/file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/disk_records.h"
#include "tests/support/temp_dir.h"

namespace td0::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct stat Stat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

std::set<std::string> Names(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::unique_ptr<ReplacementFile> Begin(const std::string& path) {
  int error = -1;
  auto file = BeginReplacing(path.c_str(), error);
  EXPECT_NE(file, nullptr) << path << ": " << SystemErrorText(error);
  EXPECT_EQ(error, 0);
  return file;
}

TEST(BeginReplacing, ANewFileAppearsOnlyOnCommitWithNormalAttributes) {
  test::TempDir dir;
  const std::string path = dir.File("new.td0");
  const auto file = Begin(path);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Write("abc", 3), 3u);
  EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is in place before the commit";
  ASSERT_TRUE(file->Commit());
  EXPECT_EQ(file->error(), 0);
  EXPECT_EQ(Stat(path).st_mode & 07777, 0666 & ~CurrentUmask());
  EXPECT_EQ(test::ReadFileBytes(path), (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"new.td0"})) << "no temporary file is left";
}

TEST(BeginReplacing, AnExistingFileIsReplacedWholeAndKeepsItsPermissions) {
  test::TempDir dir;
  const std::string path = dir.File("old.td0"), other_name = dir.File("hard.td0");
  WriteFileBytes(path, Bytes(100, 0x55));
  ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
  ASSERT_EQ(::link(path.c_str(), other_name.c_str()), 0);
  const auto file = Begin(path);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Write("xy", 2), 2u);
  // Readers see the old file until the new one is complete.
  EXPECT_EQ(test::ReadFileBytes(path), Bytes(100, 0x55));
  ASSERT_TRUE(file->Commit());
  EXPECT_EQ(test::ReadFileBytes(path), (Bytes{'x', 'y'}));
  EXPECT_EQ(Stat(path).st_mode & 07777, 0604u);
  EXPECT_EQ(Stat(path).st_uid, ::getuid());
  // The file is a new one: another name of the old file keeps the old bytes.
  EXPECT_EQ(test::ReadFileBytes(other_name), Bytes(100, 0x55));
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"old.td0", "hard.td0"}));
}

TEST(BeginReplacing, WithoutCommitTheTargetStaysAndNothingIsLeft) {
  test::TempDir dir;
  const std::string existing = dir.File("existing.td0"), missing = dir.File("missing.td0");
  WriteFileBytes(existing, Bytes(64, 7));
  for (const std::string& path : {existing, missing}) {
    auto file = Begin(path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Write("partial", 7), 7u);
    file.reset();
  }
  EXPECT_EQ(test::ReadFileBytes(existing), Bytes(64, 7));
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"existing.td0"}));
}

// The two ways a replacement makes its new file: unnamed where the file
// system has them, a locked name beside the target where it has not.
struct Mode {
  const char* name;
  bool unnamed;
};
constexpr Mode kModes[] = {{"unnamed file", true}, {"named temporary file", false}};

// Options that take the named way when `unnamed` is false, as a file system
// without O_TMPFILE makes it, and record every name the temporary file gets.
ReplacementOptions OptionsFor(const Mode& mode, std::vector<std::string>* names = nullptr) {
  ReplacementOptions options;
  if (!mode.unnamed) {
    options.fault = [](ReplacementStep step) { return step == ReplacementStep::kCreateUnnamed ? EOPNOTSUPP : 0; };
  }
  if (names != nullptr) {
    options.named = [names](const std::string& name, bool exists) {
      if (exists) names->push_back(name);
    };
  }
  return options;
}

std::unique_ptr<ReplacementFile> Begin(const std::string& path, const ReplacementOptions& options) {
  int error = -1;
  auto file = BeginReplacing(path.c_str(), error, options);
  EXPECT_NE(file, nullptr) << path << ": " << SystemErrorText(error);
  EXPECT_EQ(error, 0);
  return file;
}

TEST(BeginReplacing, ASymbolicLinkHasTheFileItNamesReplaced) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    test::TempDir dir;
    std::filesystem::create_directory(dir.File("real"));
    std::filesystem::create_directory(dir.File("links"));
    const std::string real = dir.File("real/disk.td0"), link = dir.File("links/disk.td0");
    WriteFileBytes(real, Bytes(10, 1));
    ASSERT_EQ(::symlink("../real/disk.td0", link.c_str()), 0);
    std::vector<std::string> names;
    const auto file = Begin(link, OptionsFor(mode, &names));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Write("new", 3), 3u);
    EXPECT_EQ(Names(dir.File("links")), (std::set<std::string>{"disk.td0"}));
    EXPECT_EQ(Names(dir.File("real")).size(), mode.unnamed ? 1u : 2u);
    ASSERT_TRUE(file->Commit());
    // The temporary file lies beside the file it replaces, so the rename stays
    // within one directory (and one file system).
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
      EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(name).parent_path(), dir.File("real"))) << name;
    }
    EXPECT_TRUE(std::filesystem::equivalent(file->directory(), dir.File("real")));
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(test::ReadFileBytes(real), (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(Names(dir.File("real")), (std::set<std::string>{"disk.td0"}));
  }
}

TEST(BeginReplacing, TheSetIdBitsAreNotCarriedOver) {
  test::TempDir dir;
  const std::string path = dir.File("setid.td0");
  WriteFileBytes(path, Bytes(10, 1));
  ASSERT_EQ(::chmod(path.c_str(), 06755), 0);
  const auto file = Begin(path);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->Commit());
  EXPECT_EQ(Stat(path).st_mode & 07777, 0755u);
}

// Runs `child` in a child process as a user other than root (nobody, when
// the tests run as root, given `dir` to write in) and returns its exit status.
int ExitStatusAsUser(const test::TempDir& dir, const std::function<int()>& child) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      if (::chown(dir.path().c_str(), kNobody, kNobody) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        ::_exit(100);
      }
    }
    ::_exit(child());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// A file its owner made read-only is kept: the replacement is refused before
// anything is created, as a write to it would be.
TEST(BeginReplacing, AFileItsUserCannotWriteIsRefused) {
  test::TempDir dir;
  const std::string path = dir.File("kept.td0");
  const int status = ExitStatusAsUser(dir, [&] {
    WriteFileBytes(path, Bytes(100, 0x33));
    for (const mode_t mode : {0444, 0400, 0555}) {
      if (::chmod(path.c_str(), mode) != 0) return 1;
      int error = 0;
      if (BeginReplacing(path.c_str(), error) != nullptr) return 2;
      if (error != EACCES) return 3;
      if (Names(dir.path()) != std::set<std::string>{"kept.td0"}) return 4;
      if (test::ReadFileBytes(path) != Bytes(100, 0x33)) return 5;
    }
    // Made writable again, it is replaced.
    if (::chmod(path.c_str(), 0644) != 0) return 6;
    int error = 0;
    const auto file = BeginReplacing(path.c_str(), error);
    return file != nullptr && file->Commit() ? 0 : 7;
  });
  EXPECT_EQ(status, 0);
}

// Root may write a file without write permission, and so may replace it.
TEST(BeginReplacing, ReadOnlyIsDecidedAsAnOpenForWritingWould) {
  test::TempDir dir;
  const std::string path = dir.File("root.td0");
  WriteFileBytes(path, Bytes(5, 1));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const bool writable = ::access(path.c_str(), W_OK) == 0;
  int error = 0;
  auto file = BeginReplacing(path.c_str(), error);
  EXPECT_EQ(file != nullptr, writable) << SystemErrorText(error);
  if (file != nullptr) {
    ASSERT_TRUE(file->Commit());
    EXPECT_EQ(Stat(path).st_mode & 07777, 0444u);
  }
}

// A temporary file whose writer is gone is removed by the next replacement
// of its target; one whose writer is alive (it holds the lock), one of
// another target and one that is not a temporary name stay.
TEST(BeginReplacing, RemovesStaleTemporaryFilesOfItsTargetOnly) {
  test::TempDir dir;
  const std::string path = dir.File("disk.td0");
  WriteFileBytes(path, Bytes(5, 1));
  const std::string stale = ".disk.td0.4242.00112233aabbccdd.tmp", held = ".disk.td0.17.0123456789abcdef.tmp";
  const std::set<std::string> kept = {"disk.td0", held, ".other.td0.4242.00112233aabbccdd.tmp",
                                      ".disk.td0.00112233aabbccdd.tmp", ".disk.td0.x.00112233aabbccdd.tmp",
                                      ".disk.td0.12.00112233aabbccdd.tmp~"};
  for (const std::string& name : kept) WriteFileBytes(dir.File(name), {9});
  WriteFileBytes(dir.File(stale), {9});
  const int holder = ::open(dir.File(held).c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    const auto file = Begin(path, OptionsFor(mode));
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->Commit());
    EXPECT_EQ(Names(dir.path()), kept);
    WriteFileBytes(dir.File(stale), {9});
  }
  ::close(holder);
}

// Each step that reaches the system, made to fail: the commit fails with that
// step's code, the target (there or not) is as it was, nothing is left.
TEST(BeginReplacing, AFailedStepFailsTheCommitAndLeavesNothing) {
  const ReplacementStep steps[] = {ReplacementStep::kWrite, ReplacementStep::kFlush, ReplacementStep::kRename};
  for (const Mode& mode : kModes) {
    for (const ReplacementStep failing : steps) {
      for (const bool existing : {true, false}) {
        SCOPED_TRACE(std::string(mode.name) + ", step " + std::to_string(static_cast<int>(failing)) +
                     (existing ? ", existing" : ", new"));
        test::TempDir dir;
        const std::string path = dir.File("target.td0");
        if (existing) WriteFileBytes(path, Bytes(300, 0x5A));
        ReplacementOptions options = OptionsFor(mode);
        std::vector<ReplacementStep> taken;
        options.fault = [&, unnamed = mode.unnamed](ReplacementStep step) {
          taken.push_back(step);
          if (step == ReplacementStep::kCreateUnnamed && !unnamed) return EOPNOTSUPP;
          return step == failing ? EIO : 0;
        };
        int error = 0;
        const auto file = BeginReplacing(path.c_str(), error, options);
        ASSERT_NE(file, nullptr);
        file->Write("abc", 3);
        EXPECT_FALSE(file->Commit());
        EXPECT_EQ(file->error(), EIO);
        EXPECT_EQ(taken.back(), failing) << "no step is taken after the one that failed";
        if (existing) {
          EXPECT_EQ(test::ReadFileBytes(path), Bytes(300, 0x5A));
          EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"target.td0"}));
        } else {
          EXPECT_EQ(Names(dir.path()), (std::set<std::string>{}));
        }
      }
    }
  }
}

// The bytes reach the disk before the rename puts them in the target's place.
TEST(BeginReplacing, FlushesBeforeItRenames) {
  test::TempDir dir;
  std::vector<ReplacementStep> taken;
  ReplacementOptions options;
  options.fault = [&](ReplacementStep step) {
    taken.push_back(step);
    return 0;
  };
  const auto file = Begin(dir.File("order.td0"), options);
  ASSERT_NE(file, nullptr);
  file->Write("ab", 2);
  ASSERT_TRUE(file->Commit());
  EXPECT_EQ(taken, (std::vector<ReplacementStep>{ReplacementStep::kCreateUnnamed, ReplacementStep::kWrite,
                                                 ReplacementStep::kFlush, ReplacementStep::kRename}));
}

// Two replacements of one file at once: the lock each takes is the one the
// other is refused by, so exactly one goes ahead while the other is under way.
TEST(BeginReplacing, OfTwoWritersAtOnceOneIsRefused) {
  test::TempDir dir;
  const std::string path = dir.File("raced.td0");
  WriteFileBytes(path, Bytes(10, 1));
  for (int round = 0; round < 20; ++round) {
    std::barrier both_tried(2);
    int errors[2] = {};
    bool began[2] = {};
    auto writer = [&](int i) {
      auto file = BeginReplacing(path.c_str(), errors[i]);
      began[i] = file != nullptr;
      both_tried.arrive_and_wait();
      if (file != nullptr) file->Write("x", 1);
    };
    std::thread first(writer, 0), second(writer, 1);
    first.join();
    second.join();
    ASSERT_NE(began[0], began[1]) << "round " << round;
    EXPECT_TRUE(IsHeldByAnotherWriter(errors[began[0] ? 1 : 0])) << SystemErrorText(errors[began[0] ? 1 : 0]);
  }
  EXPECT_FALSE(IsHeldByAnotherWriter(0));
  EXPECT_FALSE(IsHeldByAnotherWriter(EACCES));
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"raced.td0"}));
}

// A writer killed at any moment of a save leaves the target whole (the old
// image or the new one) and at most its own temporary file, which the next
// save of the target removes.
TEST(BeginReplacing, KilledWritersLeaveAtMostOneTemporaryFileForTheNextSaveToRemove) {
  const Bytes old(1000, 0x0D), image = [] {
    Bytes bytes(1 << 20);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    return bytes;
  }();
  std::mt19937 random(1234);
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    test::TempDir dir;
    const std::string path = dir.File("killed.td0");
    WriteFileBytes(path, old);
    std::size_t most = 0;
    for (int kill = 0; kill < 60; ++kill) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        for (;;) {
          int error = 0;
          const auto file = BeginReplacing(path.c_str(), error, OptionsFor(mode));
          if (file == nullptr) ::_exit(1);
          for (std::size_t at = 0; at < image.size(); at += 1 << 16) file->Write(image.data() + at, 1 << 16);
          if (!file->Commit()) ::_exit(2);
        }
      }
      ::usleep(std::uniform_int_distribution<useconds_t>(0, 8000)(random));
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own: " << status;
      const Bytes now = test::ReadFileBytes(path);
      ASSERT_TRUE(now == old || now == image) << "a whole image is in place, " << now.size() << " bytes";
      most = std::max(most, Names(dir.path()).size() - 1);
    }
    EXPECT_LE(most, 1u);
    const auto file = Begin(path, OptionsFor(mode));
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->Commit());
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"killed.td0"}));
  }
}

TEST(BeginReplacing, RefusesWhatIsNotAFileAndCreatesNothing) {
  test::TempDir dir;
  const std::string fifo = dir.File("fifo"), dangling = dir.File("dangling");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("nowhere/x.td0", dangling.c_str()), 0);
  const std::string missing_dir = dir.File("no/such/dir/x.td0");
  for (const char* path : {static_cast<const char*>(nullptr), "", dir.path().c_str(), fifo.c_str(), "/dev/null",
                           missing_dir.c_str(), dangling.c_str()}) {
    SCOPED_TRACE(path ? path : "null");
    int error = 0;
    EXPECT_EQ(BeginReplacing(path, error), nullptr);
    EXPECT_NE(error, 0);
  }
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"fifo", "dangling"}));
  EXPECT_TRUE(S_ISFIFO(Stat(fifo).st_mode));
}

TEST(BeginReplacing, AFileAnotherWriterHoldsLockedIsRefused) {
  test::TempDir dir;
  const std::string path = dir.File("held.td0");
  WriteFileBytes(path, {1, 2, 3});
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  int error = 0;
  EXPECT_EQ(BeginReplacing(path.c_str(), error), nullptr);
  EXPECT_EQ(error, EWOULDBLOCK);
  ::close(fd);
  EXPECT_NE(Begin(path), nullptr);
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"held.td0"}));
}

TEST(BeginReplacing, IsAStreamOverTheNewFile) {
  test::TempDir dir;
  const auto file = Begin(dir.File("s"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Write("0123456789", 10), 10u);
  EXPECT_EQ(file->Position(), 10u);
  file->SetPosition(3);
  char got[8] = {};
  EXPECT_EQ(file->Read(got, 4), 4u);
  EXPECT_EQ(std::string(got, 4), "3456");
  // Past the end reads yield nothing.
  file->SetPosition(50);
  EXPECT_EQ(file->Read(got, 4), 0u);
  EXPECT_FALSE(file->Position() < file->Size());
  file->SetPosition(7);
  file->SetSize(5);
  EXPECT_EQ(file->Size(), 5u);
  EXPECT_EQ(file->Position(), 7u);
  file->SetSize(0);
  EXPECT_EQ(file->Size(), 0u);
  EXPECT_EQ(file->Position(), 0u);
  EXPECT_TRUE(file->Commit());
  EXPECT_FALSE(file->Commit()) << "a file is committed once";
}

// Runs `child` in a child process whose files may grow to at most `limit`
// bytes, and returns its wait status. With SIGXFSZ ignored a write past the
// limit fails as on a full disk; otherwise the signal kills the child in
// the middle of the write.
int RunWithFileSizeLimit(rlim_t limit, bool ignore_signal, const std::function<int()>& child) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit cap{limit, limit}, no_core{0, 0};
    if (::setrlimit(RLIMIT_FSIZE, &cap) != 0 || ::setrlimit(RLIMIT_CORE, &no_core) != 0) ::_exit(100);
    std::signal(SIGXFSZ, ignore_signal ? SIG_IGN : SIG_DFL);
    ::_exit(child());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(BeginReplacing, AWriteThatFailsFailsTheCommitAndLeavesTheOldFile) {
  test::TempDir dir;
  const std::string path = dir.File("full.td0");
  const Bytes old(6804, 0x6B);
  WriteFileBytes(path, old);
  const int status = RunWithFileSizeLimit(4096, true, [&] {
    int error = 0;
    const auto file = BeginReplacing(path.c_str(), error);
    if (file == nullptr) return 1;
    const Bytes image(20000, 0x11);
    if (file->Write(image.data(), image.size()) == image.size()) return 2;
    if (file->Commit()) return 3;
    return file->error() == EFBIG ? 0 : 4;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test::ReadFileBytes(path), old);
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"full.td0"}));
}

TEST(BeginReplacing, AProcessKilledMidWriteLeavesTheOldFile) {
  test::TempDir dir;
  const std::string path = dir.File("killed.td0");
  const Bytes old(3000, 0x4F);
  WriteFileBytes(path, old);
  const int status = RunWithFileSizeLimit(8192, false, [&] {
    int error = 0;
    const auto file = BeginReplacing(path.c_str(), error);
    if (file == nullptr) return 1;
    const Bytes piece(4096, 0x22);
    for (int i = 0; i < 4; ++i) file->Write(piece.data(), piece.size());
    file->Commit();
    return 2;
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child was to die in its third write";
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(test::ReadFileBytes(path), old);
}

TEST(IsSameFile, ComparesFilesNotNames) {
  test::TempDir dir;
  const std::string a = dir.File("a.td0"), b = dir.File("b.td0");
  WriteFileBytes(a, {1});
  WriteFileBytes(b, {1});
  ASSERT_EQ(::link(a.c_str(), dir.File("hard").c_str()), 0);
  ASSERT_EQ(::symlink(a.c_str(), dir.File("soft").c_str()), 0);
  EXPECT_TRUE(IsSameFile(a.c_str(), a.c_str()));
  EXPECT_TRUE(IsSameFile(a.c_str(), (dir.path() + "/./a.td0").c_str()));
  EXPECT_TRUE(IsSameFile(a.c_str(), dir.File("hard").c_str()));
  EXPECT_TRUE(IsSameFile(dir.File("soft").c_str(), a.c_str()));
  EXPECT_FALSE(IsSameFile(a.c_str(), b.c_str()));
  EXPECT_FALSE(IsSameFile(a.c_str(), dir.File("missing").c_str()));
  EXPECT_FALSE(IsSameFile(dir.File("missing").c_str(), dir.File("missing").c_str()));
  EXPECT_EQ(IdentifyFile(a.c_str()), IdentifyFile(dir.File("soft").c_str()));
  EXPECT_EQ(IdentifyFile(dir.File("missing").c_str()), std::nullopt);
}

TEST(SystemErrorText, IsTheSystemsSentence) {
  EXPECT_EQ(SystemErrorText(ENOSPC), "No space left on device");
  EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
}

}  // namespace
}  // namespace td0::platform
