// SaveSpectrum as a host drives it: a blob attached at the odd offsets of a
// SpectrumState buffer, written to files in a scratch directory.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include "container/container.h"
#include "stream/byte_order.h"
#include "stream/memory_stream.h"
#include "td0_plugin.h"
#include "teledisk/blob_writer.h"
#include "tests/support/disk_records.h"
#include "tests/support/host_state.h"
#include "tests/support/image_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using td0::test::Bytes;
using td0::test::Fill;
using td0::test::ImageBuilder;
using td0::test::ParsedRecord;
using td0::test::Ramp;

using td0::test::HostState;

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

std::string ErrorText() {
  char buffer[64];
  GetErrorText(buffer);
  return buffer;
}

// Two sides, sectors out of order, a duplicate and a sector without data.
Bytes SourceImage() {
  ImageBuilder b;
  b.Header({.sides = 2})
      .Track(3, 0, 1)
      .Sector(0, 1, 2, 1).RawBlock(Ramp(256, 1))
      .Sector(0, 1, 1, 1).RepeatBlock(128, 0xE5, 0xE5)
      .Sector(0, 1, 9, 1, 0x20)
      .Track(3, 0, 0)
      .Sector(0, 0, 3, 2).RawBlock(Ramp(512, 2))
      .Sector(0, 0, 3, 0).RawBlock(Ramp(128, 3))
      .Sector(0, 0, 1, 0).RawBlock(Fill(128, 0))
      .EndMarker();
  return b.Build();
}

// The blob a load of SourceImage attaches, and the image the core writes for it.
struct Loaded {
  Bytes blob;
  Bytes image;
};

Loaded LoadSource() {
  HostState state;
  const Bytes source = SourceImage();
  EXPECT_TRUE(LoadSpectrum(source.data(), static_cast<std::uint32_t>(source.size()), 0, state.get(), 0));
  const auto* data = static_cast<const std::uint8_t*>(state.Data());
  Loaded loaded{Bytes(data, data + state.Size()), {}};
  ReleaseData(state.Data());
  td0::MemoryView view(loaded.blob);
  view.SetPosition(td0::kChunkHeadSize);
  td0::MemoryStream image;
  EXPECT_EQ(td0::WriteTeledisk(image, view), td0::WriteProblem::kNone);
  loaded.image = image.Take();
  return loaded;
}

TEST(SaveSpectrum, WritesTheAttachedDiskAndItLoadsBackSorted) {
  td0::test::TempDir dir;
  const std::string path = dir.File("saved.td0");
  const Loaded loaded = LoadSource();
  HostState state;
  state.Attach(loaded.blob);
  const Bytes before = state.bytes;
  ASSERT_TRUE(SaveSpectrum(path.c_str(), state.get()));
  EXPECT_EQ(state.bytes, before) << "a save changes nothing in SpectrumState";

  const Bytes saved = td0::test::ReadFileBytes(path);
  EXPECT_EQ(saved, loaded.image) << td0::test::HexDiff(loaded.image, saved);

  HostState again;
  ASSERT_TRUE(LoadSpectrum(saved.data(), static_cast<std::uint32_t>(saved.size()), 0, again.get(), 0));
  const auto* data = static_cast<const std::uint8_t*>(again.Data());
  bool ok = false;
  const auto records = td0::test::ParseDiskBlob({data, again.Size()}, &ok);
  ReleaseData(again.Data());
  ASSERT_TRUE(ok);
  std::vector<std::string> keys;
  for (const auto& r : records) {
    keys.push_back(std::to_string(r.head.side) + "/" + std::to_string(r.head.id_sector) + ":" +
                   std::to_string(r.head.data_length));
  }
  // Side 0 before side 1, sector 3 as its later copy, no data-less sector 9.
  EXPECT_EQ(keys, (std::vector<std::string>{"0/1:128", "0/3:128", "1/1:256", "1/2:256"}));
  EXPECT_EQ(records[1].data, Ramp(128, 3));
}

TEST(SaveSpectrum, OverALongerFileLeavesExactlyTheNewImage) {
  td0::test::TempDir dir;
  const std::string path = dir.File("long.td0");
  WriteFileBytes(path, Fill(100000, 0xAA));
#if !defined(_WIN32)
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
#endif
  const Loaded loaded = LoadSource();
  HostState state;
  state.Attach(loaded.blob);
  ASSERT_TRUE(SaveSpectrum(path.c_str(), state.get()));
  EXPECT_EQ(std::filesystem::file_size(path), loaded.image.size());
  EXPECT_EQ(td0::test::ReadFileBytes(path), loaded.image);
#if !defined(_WIN32)
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "an existing file keeps its attributes";
#endif
}

TEST(SaveSpectrum, FindsTheDiskBehindOtherChunks) {
  td0::test::TempDir dir;
  const Loaded loaded = LoadSource();
  const Bytes others = {'P', 'R', 'V', 'W', 3, 0, 0, 0, 1, 2, 3, 'd', 'i', 's', 'k', 0, 0, 0, 0};
  Bytes blob;
  blob.reserve(others.size() + loaded.blob.size());
  blob.insert(blob.end(), others.begin(), others.end());
  blob.insert(blob.end(), loaded.blob.begin(), loaded.blob.end());
  // The disk's own ChunkSize is never consulted, whatever it says.
  Bytes lying = loaded.blob;
  td0::PutLe32(lying.data() + 4, 0xFFFFFFFF);
  for (const Bytes* b : {&blob, &lying}) {
    HostState state;
    state.Attach(*b);
    ASSERT_TRUE(SaveSpectrum(dir.File("x.td0").c_str(), state.get()));
    EXPECT_EQ(td0::test::ReadFileBytes(dir.File("x.td0")), loaded.image);
  }
}

// Every refusal happens before the file is opened: an existing file stays as
// it was, and a missing one is not created.
TEST(SaveSpectrum, RefusalsLeaveTheFileAlone) {
  const Loaded loaded = LoadSource();
  auto with_record = [](ParsedRecord r) { return td0::test::MakeDiskBlob(std::vector{r}); };
  ParsedRecord side_two{{0, 2, 0, 2, 1, 0, 128}, Ramp(128)};
  ParsedRecord too_large{{0, 0, 0, 0, 1, 4, 40000}, Ramp(40000)};
  Bytes cut_short = loaded.blob;
  cut_short.resize(td0::kDiskChunkHeadSize + 4);
  const Bytes preview_only = {'P', 'R', 'V', 'W', 2, 0, 0, 0, 0x42, 0x4D};
  const Bytes empty_blob;
  // A preview whose size reaches one byte past the end hides the disk behind it.
  Bytes lying_size = {'P', 'R', 'V', 'W', 0, 0, 0, 0};
  td0::PutLe32(lying_size.data() + 4, static_cast<std::uint32_t>(loaded.blob.size() + 1));
  lying_size.insert(lying_size.end(), loaded.blob.begin(), loaded.blob.end());
  const Bytes disk_head_only = {'D', 'I', 'S', 'K', 1, 0, 0, 0};
  const Bytes head_cut_short = {'D', 'I', 'S', 'K', 1, 0, 0};
  const Bytes lowercase = [&] {
    Bytes b = loaded.blob;
    std::memcpy(b.data(), "disk", 4);
    return b;
  }();
  struct Case {
    const char* name;
    const Bytes* blob;  // null: nothing attached
  };
  const Bytes side_blob = with_record(side_two), large_blob = with_record(too_large);
  const Case cases[] = {
      {"nothing attached", nullptr},     {"only a preview", &preview_only}, {"a lowercase disk", &lowercase},
      {"a side the format lacks", &side_blob}, {"a sector too large", &large_blob}, {"a record cut short", &cut_short},
      {"an empty blob", &empty_blob}, {"a chunk size reaching past the end", &lying_size},
      {"a disk head with nothing after it", &disk_head_only}, {"a chunk head cut short", &head_cut_short},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    td0::test::TempDir dir;
    const std::string existing = dir.File("existing.td0"), missing = dir.File("missing.td0");
    const Bytes old = Ramp(3000);
    WriteFileBytes(existing, old);
    const auto old_time = std::filesystem::last_write_time(existing);
    HostState state;
    if (c.blob != nullptr) {
      state.Attach(c.blob->empty() ? static_cast<const void*>(&old) : c.blob->data(), c.blob->size());
    } else {
      state.Attach(nullptr, 1234);
    }
    const Bytes before = state.bytes;
    EXPECT_FALSE(SaveSpectrum(existing.c_str(), state.get()));
    EXPECT_EQ(state.bytes, before);
    EXPECT_EQ(td0::test::ReadFileBytes(existing), old);
    EXPECT_EQ(std::filesystem::last_write_time(existing), old_time);
    EXPECT_FALSE(SaveSpectrum(missing.c_str(), state.get()));
    EXPECT_FALSE(Exists(missing));
  }
}

TEST(SaveSpectrum, NamesThatAreNoFileAreRefused) {
  td0::test::TempDir dir;
  const Loaded loaded = LoadSource();
  HostState state;
  state.Attach(loaded.blob);
  const std::string nested = dir.File("no/such/dir/x.td0");
  EXPECT_FALSE(SaveSpectrum(nullptr, state.get()));
  EXPECT_FALSE(SaveSpectrum("", state.get()));
  EXPECT_FALSE(SaveSpectrum(dir.path().c_str(), state.get()));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
  EXPECT_FALSE(SaveSpectrum(nested.c_str(), state.get()));
  EXPECT_FALSE(Exists(dir.File("no")));
}

#if !defined(_WIN32)
TEST(SaveSpectrum, AFileAnotherWriterHoldsIsRefused) {
  td0::test::TempDir dir;
  const std::string path = dir.File("held.td0");
  WriteFileBytes(path, Ramp(64));
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const Loaded loaded = LoadSource();
  HostState state;
  state.Attach(loaded.blob);
  EXPECT_FALSE(SaveSpectrum(path.c_str(), state.get()));
  EXPECT_EQ(td0::test::ReadFileBytes(path), Ramp(64));
  ::close(fd);
  EXPECT_TRUE(SaveSpectrum(path.c_str(), state.get()));
  EXPECT_EQ(td0::test::ReadFileBytes(path), loaded.image);
}

// A disk of 40 sectors of 512 bytes: about 21 KB as an image.
Bytes LargeBlob() {
  std::vector<ParsedRecord> records;
  for (std::uint8_t c = 0; c < 4; ++c) {
    for (std::uint8_t r = 1; r <= 10; ++r) {
      records.push_back({{c, 0, c, 0, r, 2, 512}, Ramp(512, static_cast<std::uint8_t>(c * 10 + r))});
    }
  }
  return td0::test::MakeDiskBlob(records);
}

// Saves `blob` to `path` in a child process whose files may grow to at most
// `limit` bytes, and returns its wait status: exit status 1 when the save
// returned true, 0 when false. With SIGXFSZ ignored a write past the limit
// fails as on a full disk; otherwise the signal kills the child mid-write.
int SaveWithFileSizeLimit(const Bytes& blob, const std::string& path, rlim_t limit, bool ignore_signal) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit cap{limit, limit}, no_core{0, 0};
    if (::setrlimit(RLIMIT_FSIZE, &cap) != 0 || ::setrlimit(RLIMIT_CORE, &no_core) != 0) ::_exit(100);
    std::signal(SIGXFSZ, ignore_signal ? SIG_IGN : SIG_DFL);
    HostState state;
    state.Attach(blob);
    ::_exit(SaveSpectrum(path.c_str(), state.get()) ? 1 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

std::size_t EntriesIn(const std::string& directory) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++n;
  return n;
}

// A disk that fills up, seen through a file-size limit: the save says so and
// the image that was there stays byte for byte; a new file is not created.
TEST(SaveSpectrum, ASaveThatCannotBeWrittenFailsAndKeepsTheOldFile) {
  td0::test::TempDir dir;
  const std::string existing = dir.File("cobra.td0"), missing = dir.File("new.td0");
  const Bytes old = Ramp(6804, 9);
  WriteFileBytes(existing, old);
  const Bytes blob = LargeBlob();
  for (const std::string& path : {existing, missing}) {
    const int status = SaveWithFileSizeLimit(blob, path, 8192, true);
    ASSERT_TRUE(WIFEXITED(status)) << path;
    EXPECT_EQ(WEXITSTATUS(status), 0) << path << ": the save reported success";
  }
  EXPECT_EQ(td0::test::ReadFileBytes(existing), old);
  EXPECT_FALSE(Exists(missing));
  EXPECT_EQ(EntriesIn(dir.path()), 1u) << "no temporary file is left";
  // Without the limit the same save succeeds.
  const int status = SaveWithFileSizeLimit(blob, existing, RLIM_INFINITY, true);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_GT(td0::test::ReadFileBytes(existing).size(), 20000u);
}

TEST(SaveSpectrum, AHostKilledMidSaveLeavesTheOldFile) {
  td0::test::TempDir dir;
  const std::string path = dir.File("killed.td0");
  const Bytes old = Ramp(6804, 9);
  WriteFileBytes(path, old);
  const int status = SaveWithFileSizeLimit(LargeBlob(), path, 8192, false);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(td0::test::ReadFileBytes(path), old);
}
#endif

// AttachedDataSize is a full 32-bit field: a blob past 16 MiB is saved whole.
TEST(SaveSpectrum, ABlobLargerThan16MiBIsSavedWhole) {
  std::vector<ParsedRecord> records;
  for (std::uint8_t c = 0; c < 80; ++c) {
    for (std::uint8_t side = 0; side < 2; ++side) {
      for (std::uint8_t r = 1; r <= 13; ++r) {
        records.push_back({{c, side, c, side, r, 6, 8192}, Ramp(8192, static_cast<std::uint8_t>(c + side + r))});
      }
    }
  }
  const Bytes blob = td0::test::MakeDiskBlob(records);
  ASSERT_GT(blob.size(), 16u << 20);
  td0::MemoryView view(blob);
  view.SetPosition(td0::kChunkHeadSize);
  td0::MemoryStream written;
  ASSERT_EQ(td0::WriteTeledisk(written, view), td0::WriteProblem::kNone);
  const Bytes image = written.Take();
  td0::test::TempDir dir;
  const std::string path = dir.File("large.td0");
  HostState state;
  state.Attach(blob);
  ASSERT_TRUE(SaveSpectrum(path.c_str(), state.get()));
  const Bytes saved = td0::test::ReadFileBytes(path);
  EXPECT_EQ(saved.size(), image.size());
  EXPECT_TRUE(saved == image) << "the saved image differs from the whole disk's";
}

#if defined(_WIN32)
// Runs a Unix command on `path` under Wine (which starts Unix programs, given
// the path's Unix name) and waits until `done` holds: Wine neither waits for
// a Unix program nor learns its exit code. False when not under Wine.
bool RunUnixOn(const std::string& program, const std::string& path, const std::function<bool()>& done) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  const auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) return false;
  const std::wstring wide(path.begin(), path.end());
  char* unix_path = unix_name(wide.c_str());
  if (unix_path == nullptr) return false;
  std::string command = program + " " + unix_path;
  HeapFree(GetProcessHeap(), 0, unix_path);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  for (int wait = 0; wait < 500 && !done(); ++wait) Sleep(10);
  return done();
}

// A symbolic link as the host's file system has it: under Wine, whose
// CreateSymbolicLinkW makes none that POSIX programs see, the Unix ln's.
bool MakeLink(const std::string& target, const std::string& link) {
  std::string unix_target = target;
  for (char& c : unix_target) c = c == '\\' ? '/' : c;
  if (RunUnixOn("Z:\\bin\\ln -s " + unix_target, link, [&] { return Exists(link); })) return true;
  return CreateSymbolicLinkA(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
}

// Wine's DeleteFileA of a link removes the file it names; the Unix rm
// removes the link.
void RemoveLink(const std::string& link) {
  if (!RunUnixOn("Z:\\bin\\rm", link, [&] { return !Exists(link); })) DeleteFileA(link.c_str());
}
#else
bool MakeLink(const std::string& target, const std::string& link) { return ::symlink(target.c_str(), link.c_str()) == 0; }
void RemoveLink(const std::string& link) { ::unlink(link.c_str()); }
#endif

std::size_t EntriesOf(const std::string& directory) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++n;
  return n;
}

// The file a link names is replaced, in its own directory; the link stays.
TEST(SaveSpectrum, ALinkKeepsNamingTheFileItNamesWhichGetsTheImage) {
  td0::test::TempDir dir;
  std::filesystem::create_directory(dir.File("real"));
  std::filesystem::create_directory(dir.File("links"));
  const std::string real = dir.File("real/disk.td0"), link = dir.File("links/disk.td0");
  WriteFileBytes(real, Ramp(500));
  ASSERT_TRUE(MakeLink("../real/disk.td0", link)) << "no symbolic link can be made here";
  const Loaded loaded = LoadSource();
  HostState state;
  state.Attach(loaded.blob);
  ASSERT_TRUE(SaveSpectrum(link.c_str(), state.get()));
  EXPECT_EQ(td0::test::ReadFileBytes(real), loaded.image) << "the file the link names has the image";
  EXPECT_EQ(td0::test::ReadFileBytes(link), loaded.image);
  EXPECT_EQ(EntriesOf(dir.File("real")), 1u);
  EXPECT_EQ(EntriesOf(dir.File("links")), 1u);
  // Saved again through the link, the file stays where it is.
  ASSERT_TRUE(SaveSpectrum(link.c_str(), state.get()));
  EXPECT_EQ(td0::test::ReadFileBytes(real), loaded.image);
  RemoveLink(link);
  EXPECT_TRUE(Exists(real));
}

#if defined(_WIN32)
bool MakeReadOnly(const std::string& path, bool read_only) {
  return SetFileAttributesA(path.c_str(), read_only ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL) != 0;
}

TEST(SaveSpectrum, AReadOnlyFileIsRefusedAndKept) {
  td0::test::TempDir dir;
  const std::string path = dir.File("kept.td0");
  WriteFileBytes(path, Ramp(700));
  ASSERT_TRUE(MakeReadOnly(path, true));
  const Loaded loaded = LoadSource();
  HostState state;
  state.Attach(loaded.blob);
  EXPECT_FALSE(SaveSpectrum(path.c_str(), state.get()));
  EXPECT_EQ(td0::test::ReadFileBytes(path), Ramp(700));
  EXPECT_EQ(EntriesOf(dir.path()), 1u);
  ASSERT_TRUE(MakeReadOnly(path, false));
  EXPECT_TRUE(SaveSpectrum(path.c_str(), state.get()));
  EXPECT_EQ(td0::test::ReadFileBytes(path), loaded.image);
}

TEST(SaveSpectrum, AReplacedFileKeepsItsAttributes) {
  td0::test::TempDir dir;
  const std::string path = dir.File("hidden.td0");
  WriteFileBytes(path, Ramp(700));
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  const Loaded loaded = LoadSource();
  HostState state;
  state.Attach(loaded.blob);
  ASSERT_TRUE(SaveSpectrum(path.c_str(), state.get()));
  EXPECT_NE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(td0::test::ReadFileBytes(path), loaded.image);
}

// A temporary file left by a writer that is gone is removed by the next
// save of its target; one a live writer holds open stays.
TEST(SaveSpectrum, RemovesTheStaleTemporaryFilesOfItsTarget) {
  td0::test::TempDir dir;
  const std::string path = dir.File("disk.td0");
  const std::string stale = dir.File("~disk.td0.4242.00112233aabbccdd.tmp"),
                    held = dir.File("~disk.td0.17.0123456789abcdef.tmp"), other = dir.File("~disk.td0.tmp");
  for (const std::string& name : {path, stale, held, other}) WriteFileBytes(name, Ramp(10));
  const HANDLE writer =
      CreateFileA(held.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  const Loaded loaded = LoadSource();
  HostState state;
  state.Attach(loaded.blob);
  ASSERT_TRUE(SaveSpectrum(path.c_str(), state.get()));
  EXPECT_FALSE(Exists(stale));
  EXPECT_TRUE(Exists(held));
  EXPECT_TRUE(Exists(other));
  EXPECT_EQ(EntriesOf(dir.path()), 3u);
  CloseHandle(writer);
}
#else
// A file its owner made read-only is refused and kept, as a write to it
// would be. Run as a user other than root (nobody, when the tests run as
// root), for whom write permission decides.
TEST(SaveSpectrum, AReadOnlyFileIsRefusedAndKept) {
  td0::test::TempDir dir;
  const std::string path = dir.File("kept.td0");
  const Loaded loaded = LoadSource();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::chown(dir.path().c_str(), 65534, 65534) != 0 || ::setgid(65534) != 0 ||
                             ::setuid(65534) != 0)) {
      ::_exit(10);
    }
    WriteFileBytes(path, Ramp(700));
    if (::chmod(path.c_str(), 0444) != 0) ::_exit(11);
    HostState state;
    state.Attach(loaded.blob);
    if (SaveSpectrum(path.c_str(), state.get())) ::_exit(12);
    if (td0::test::ReadFileBytes(path) != Ramp(700) || EntriesIn(dir.path()) != 1) ::_exit(13);
    if (::chmod(path.c_str(), 0644) != 0 || !SaveSpectrum(path.c_str(), state.get())) ::_exit(14);
    ::_exit(td0::test::ReadFileBytes(path) == loaded.image ? 0 : 15);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

TEST(SaveSpectrum, NeverTouchesThePendingMessage) {
  td0::test::TempDir dir;
  const Loaded loaded = LoadSource();
  Bytes bad = SourceImage();
  bad[4] = 22;
  HostState failed;
  ASSERT_FALSE(LoadSpectrum(bad.data(), static_cast<std::uint32_t>(bad.size()), 0, failed.get(), 0));
  ASSERT_EQ(ErrorText(), "Unsupported Teledisk version.");

  HostState state;
  state.Attach(loaded.blob);
  EXPECT_TRUE(SaveSpectrum(dir.File("ok.td0").c_str(), state.get()));
  EXPECT_EQ(ErrorText(), "Unsupported Teledisk version.");
  EXPECT_FALSE(SaveSpectrum("", state.get()));
  EXPECT_EQ(ErrorText(), "Unsupported Teledisk version.");
  HostState empty;
  empty.Attach(nullptr, 0);
  EXPECT_FALSE(SaveSpectrum(dir.File("no.td0").c_str(), empty.get()));
  EXPECT_EQ(ErrorText(), "Unsupported Teledisk version.");
}

}  // namespace
