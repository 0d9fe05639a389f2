#include "platform/file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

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

TEST(OpenFileForWriting, CreatesAMissingFileWithNormalAttributes) {
  test::TempDir dir;
  const std::string path = dir.File("new.td0");
  {
    const auto file = OpenFileForWriting(path.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Size(), 0u);
    EXPECT_EQ(file->Write("abc", 3), 3u);
  }
  EXPECT_EQ(Stat(path).st_mode & 07777, 0666 & ~CurrentUmask());
  EXPECT_EQ(test::ReadFileBytes(path), (Bytes{'a', 'b', 'c'}));
}

TEST(OpenFileForWriting, OpensAnExistingFileInPlaceKeepingItsAttributes) {
  test::TempDir dir;
  const std::string path = dir.File("old.td0");
  WriteFileBytes(path, Bytes(100, 0x55));
  ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
  const ino_t inode = Stat(path).st_ino;
  {
    const auto file = OpenFileForWriting(path.c_str());
    ASSERT_NE(file, nullptr);
    // Opening alone changes nothing.
    EXPECT_EQ(file->Size(), 100u);
    EXPECT_EQ(test::ReadFileBytes(path), Bytes(100, 0x55));
    ASSERT_TRUE(file->Truncate());
    EXPECT_EQ(file->Size(), 0u);
    EXPECT_EQ(file->Position(), 0u);
    EXPECT_EQ(file->Write("xy", 2), 2u);
  }
  const struct stat st = Stat(path);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(test::ReadFileBytes(path), (Bytes{'x', 'y'}));
}

TEST(OpenFileForWriting, RefusesWhatIsNotAFileAndLeavesItAlone) {
  test::TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing_dir = dir.File("no/such/dir/x.td0");
  for (const char* path : {static_cast<const char*>(nullptr), "", dir.path().c_str(), fifo.c_str(), "/dev/null",
                           missing_dir.c_str()}) {
    SCOPED_TRACE(path ? path : "null");
    EXPECT_EQ(OpenFileForWriting(path), nullptr);
  }
  EXPECT_TRUE(S_ISDIR(Stat(dir.path()).st_mode));
  EXPECT_TRUE(S_ISFIFO(Stat(fifo).st_mode));
  EXPECT_NE(::access(dir.File("no").c_str(), F_OK), 0);
}

TEST(OpenFileForWriting, IsAStreamOverTheFile) {
  test::TempDir dir;
  const auto file = OpenFileForWriting(dir.File("s").c_str());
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
}

TEST(OpenFileForWriting, OthersMayReadButNotWriteUntilItIsReleased) {
  test::TempDir dir;
  const std::string path = dir.File("shared.td0");
  WriteFileBytes(path, {1, 2, 3});
  auto file = OpenFileForWriting(path.c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(test::ReadFileBytes(path), (Bytes{1, 2, 3}));
  EXPECT_EQ(OpenFileForWriting(path.c_str()), nullptr);
  file.reset();
  EXPECT_NE(OpenFileForWriting(path.c_str()), nullptr);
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
}

}  // namespace
}  // namespace td0::platform
