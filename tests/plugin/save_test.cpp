// The host's save with each step that reaches the system made to fail
// through the replacement's test seam: a failed write, flush or rename
// leaves the old file (or no file), no temporary file, and a false result.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "container/container.h"
#include "platform/file.h"
#include "plugin/operations.h"
#include "stream/memory_stream.h"
#include "teledisk/blob_writer.h"
#include "tests/support/disk_records.h"
#include "tests/support/host_state.h"
#include "tests/support/image_builder.h"
#include "tests/support/temp_dir.h"

namespace td0::plugin {
namespace {

using test::Bytes;
using test::ParsedRecord;
using test::Ramp;
using platform::ReplacementStep;

Bytes DiskBlob() {
  std::vector<ParsedRecord> records;
  for (std::uint8_t r = 1; r <= 9; ++r) records.push_back({{0, 0, 0, 0, r, 2, 512}, Ramp(512, r)});
  return test::MakeDiskBlob(records);
}

Bytes ImageOf(const Bytes& blob) {
  MemoryView view(blob);
  view.SetPosition(kChunkHeadSize);
  MemoryStream image;
  EXPECT_EQ(WriteTeledisk(image, view), WriteProblem::kNone);
  return image.Take();
}

std::set<std::string> Names(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A code the system could give for each step: the test needs only that it
// is not success.
constexpr int kInjected = 5;

TEST(SaveState, AFailedWriteFlushOrRenameFailsTheSaveAndLeavesTheOldFile) {
  const Bytes blob = DiskBlob();
  const ReplacementStep steps[] = {ReplacementStep::kWrite, ReplacementStep::kFlush, ReplacementStep::kRename};
  for (const ReplacementStep failing : steps) {
    for (const bool named : {false, true}) {
      for (const bool existing : {true, false}) {
        SCOPED_TRACE("step " + std::to_string(static_cast<int>(failing)) + (named ? ", named" : ", unnamed") +
                     (existing ? ", over a file" : ", a new file"));
        test::TempDir dir;
        const std::string path = dir.File("disk.td0");
        if (existing) WriteFileBytes(path, Ramp(4000, 3));
        std::set<ReplacementStep> asked;
        platform::ReplacementOptions options;
        options.fault = [&](ReplacementStep step) {
          asked.insert(step);
          if (named && step == ReplacementStep::kCreateUnnamed) return 95;  // EOPNOTSUPP: no unnamed files
          return step == failing ? kInjected : 0;
        };
        test::HostState state;
        state.Attach(blob);
        EXPECT_FALSE(SaveState(path.c_str(), state.get(), options));
        EXPECT_EQ(asked.count(failing), 1u) << "the save takes this step";
        if (existing) {
          EXPECT_EQ(test::ReadFileBytes(path), Ramp(4000, 3));
          EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"disk.td0"}));
        } else {
          EXPECT_EQ(Names(dir.path()), (std::set<std::string>{}));
        }
      }
    }
  }
}

// The same save without a failure writes the image, its bytes flushed
// before the rename.
TEST(SaveState, FlushesTheImageBeforeTheRename) {
  const Bytes blob = DiskBlob();
  test::TempDir dir;
  const std::string path = dir.File("disk.td0");
  WriteFileBytes(path, Ramp(4000, 3));
  std::vector<ReplacementStep> taken;
  platform::ReplacementOptions options;
  options.fault = [&](ReplacementStep step) {
    if (step != ReplacementStep::kWrite || taken.empty() || taken.back() != ReplacementStep::kWrite) {
      taken.push_back(step);
    }
    return 0;
  };
  test::HostState state;
  state.Attach(blob);
  ASSERT_TRUE(SaveState(path.c_str(), state.get(), options));
  EXPECT_EQ(test::ReadFileBytes(path), ImageOf(blob));
  ASSERT_GE(taken.size(), 3u);
  EXPECT_EQ(std::vector<ReplacementStep>(taken.end() - 3, taken.end()),
            (std::vector<ReplacementStep>{ReplacementStep::kWrite, ReplacementStep::kFlush, ReplacementStep::kRename}));
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"disk.td0"}));
}

}  // namespace
}  // namespace td0::plugin
