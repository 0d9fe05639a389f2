#include "platform/file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>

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

TEST(BeginReplacing, ASymbolicLinkHasTheFileItNamesReplaced) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.File("real"));
  std::filesystem::create_directory(dir.File("links"));
  const std::string real = dir.File("real/disk.td0"), link = dir.File("links/disk.td0");
  WriteFileBytes(real, Bytes(10, 1));
  ASSERT_EQ(::symlink("../real/disk.td0", link.c_str()), 0);
  const auto file = Begin(link);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Write("new", 3), 3u);
  // The temporary file lies beside the file it replaces, so the rename stays
  // within one directory (and one file system).
  EXPECT_EQ(Names(dir.File("links")), (std::set<std::string>{"disk.td0"}));
  EXPECT_EQ(Names(dir.File("real")).size(), 2u);
  ASSERT_TRUE(file->Commit());
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_EQ(test::ReadFileBytes(real), (Bytes{'n', 'e', 'w'}));
  EXPECT_EQ(Names(dir.File("real")), (std::set<std::string>{"disk.td0"}));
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
