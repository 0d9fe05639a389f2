// td0 ended by a signal: the temporary files it has in flight are removed,
// the outputs it was replacing stay whole. Both ways a temporary file is
// made are run: the unnamed file, and the named one a file system without
// unnamed files gets (shown to td0 by a seccomp filter that refuses
// O_TMPFILE as such a file system does).
#if !defined(_WIN32)
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/disk_records.h"
#include "tests/support/image_builder.h"
#include "tests/support/temp_dir.h"
#include "tools/td0/temporaries.h"

namespace td0::cli {
namespace {

using test::Bytes;

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> Temporaries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) names.push_back(name);
  }
  return names;
}

// The registry itself: what is registered when the signal comes is removed,
// what was forgotten stays, and the program ends by the signal.
TEST(Temporaries, ASignalRemovesTheRegisteredFilesAndEndsTheProgram) {
  test::TempDir dir;
  const std::string held = dir.File(".a.td0.1.0000000000000001.tmp"), done = dir.File("done.td0");
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    const pid_t pid = ::fork();
    if (pid == 0) {
      RemoveTemporariesOnSignals();
      WriteFileBytes(held, {1});
      TrackTemporary(held, true);
      TrackTemporary(done, true);
      WriteFileBytes(done, {2});
      TrackTemporary(done, false);
      ::raise(signal_number);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_FALSE(std::filesystem::exists(held));
    EXPECT_TRUE(std::filesystem::exists(done));
  }
}

#if defined(TD0_TOOL) && defined(__x86_64__)
// Makes openat with O_TMPFILE fail with EOPNOTSUPP, as on a file system
// without unnamed files.
bool RefuseUnnamedFiles() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
      // The low half of the flags argument.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + 2 * sizeof(__u64)),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, __O_TMPFILE & ~O_DIRECTORY, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A plain image of a full 1.44 MB disk, each sector's bytes its own.
Bytes BigImage() {
  test::ImageBuilder b(test::Checks::kComputed);
  b.Header({.sides = 2});
  for (std::uint8_t c = 0; c < 80; ++c) {
    for (std::uint8_t h = 0; h < 2; ++h) {
      b.Track(18, c, h);
      for (std::uint8_t r = 1; r <= 18; ++r) {
        b.Sector(c, h, r, 2).RawBlock(test::Ramp(512, static_cast<std::uint8_t>(c * 3 + h * 7 + r)));
      }
    }
  }
  b.EndMarker();
  return b.Build();
}

// Starts td0 with `args` (the program first), its output thrown away.
pid_t StartTd0(std::vector<std::string> args, bool named) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (named && !RefuseUnnamedFiles()) ::_exit(100);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(TD0_TOOL, argv.data());
    ::_exit(101);
  }
  return pid;
}

// td0 converting a batch of big images over older outputs is sent SIGINT
// while a temporary file of its is there (named) or once its first output
// is in place (unnamed): it ends by the signal, leaves no temporary file,
// and every output is the old file or the whole new one.
TEST(Temporaries, AnInterruptedConvertLeavesNoTemporaryFile) {
  const Bytes big = BigImage(), old = {'o', 'l', 'd'};
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named ? "named temporary files" : "unnamed files");
    test::TempDir dir;
    // What each output is when written whole.
    WriteFileBytes(dir.File("big.td0"), big);
    int reference = 0;
    ::waitpid(StartTd0({TD0_TOOL, "convert", dir.File("big.td0"), dir.File("whole.td0")}, named), &reference, 0);
    ASSERT_TRUE(WIFEXITED(reference) && WEXITSTATUS(reference) == 0) << reference;
    const Bytes image = test::ReadFileBytes(dir.File("whole.td0"));
    std::filesystem::create_directory(dir.File("out"));
    std::vector<std::string> args = {TD0_TOOL, "convert", "--force", "-j", "2"};
    constexpr int kImages = 24;
    for (int i = 0; i < kImages; ++i) {
      const std::string name = "disk" + std::to_string(i) + ".td0";
      WriteFileBytes(dir.File(name), big);
      WriteFileBytes(dir.File("out/" + name), old);
      args.push_back(dir.File(name));
    }
    args.push_back(dir.File("out"));
    const pid_t pid = StartTd0(args, named);
    // Watched until the moment comes: no time limit, td0's own end stops it.
    bool signalled = false;
    int status = 0;
    while (!signalled && ::waitpid(pid, &status, WNOHANG) == 0) {
      const bool moment = named ? !Temporaries(dir.File("out")).empty()
                                : std::filesystem::file_size(dir.File("out/disk0.td0")) == image.size();
      if (moment) signalled = ::kill(pid, SIGINT) == 0;
    }
    if (signalled) ::waitpid(pid, &status, 0);
    ASSERT_TRUE(signalled) << "td0 ended before it was signalled: " << status;
    ASSERT_TRUE(WIFSIGNALED(status)) << "td0 ended on its own: " << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(Temporaries(dir.File("out")), std::vector<std::string>{});
    for (int i = 0; i < kImages; ++i) {
      const Bytes now = test::ReadFileBytes(dir.File("out/disk" + std::to_string(i) + ".td0"));
      EXPECT_TRUE(now == old || now == image) << i << ": " << now.size() << " bytes";
    }
  }
}

// An output another program holds locked is left to it, and the message
// says so in words.
TEST(Temporaries, AnOutputAnotherProgramIsWritingIsLeftToIt) {
  test::TempDir dir;
  const std::string in = dir.File("in.td0"), out = dir.File("out.td0");
  WriteFileBytes(in, BigImage());
  WriteFileBytes(out, {'o', 'l', 'd'});
  const int holder = ::open(out.c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  const std::string command = std::string(TD0_TOOL) + " convert --force " + in + " " + out + " 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string said;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
  const int status = ::pclose(pipe);
  ::close(holder);
  EXPECT_EQ(said, "another program is writing " + out + "; try again\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(test::ReadFileBytes(out), (Bytes{'o', 'l', 'd'}));
}
#endif

}  // namespace
}  // namespace td0::cli
#endif
