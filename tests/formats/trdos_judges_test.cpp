// Other programs judge our TR-DOS images: MAME's floptool reads our TRD
// and writes it again byte for byte, and turns our Teledisk image of the
// same disk into our TRD; libdsk's dsktrans lays that Teledisk image out
// raw, sides alternating, as our TRD. Over TR-DOS disks of every disk type
// holding files of every type (tests/support/trdos_disk.h); each program
// runs in a directory of its own under `timeout 60`, and a missing one
// skips with a note.
#include <gtest/gtest.h>

#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "formats/format.h"
#include "tests/support/disk_records.h"
#include "tests/support/other_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trdos_disk.h"

namespace td0 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using formats::FormatId;

struct Judge {
  const char* program;
  const char* trd;  // reads in.trd, writes out as a TRD; empty: not at all
  const char* td0;  // reads in.td0, writes out as a TRD
  // The most cylinders of a single-sided Teledisk image it loads.
  unsigned td0_single_sided_cylinders;
};

// floptool loads no Teledisk image of one side past 40 cylinders ("Loading
// as format 'td0' failed", whatever its drive type or rate), though it
// loads our ImageDisk and DSK of the same disk, and libdsk our Teledisk
// image; for the 80 x 1 disk it judges our TRD alone.
constexpr Judge kJudges[] = {
    {"floptool", "flopconvert trd trd in.trd out", "flopconvert td0 trd in.td0 out", 40},
    {"dsktrans", "", "-itype tele in.td0 out -otype raw", 255},
};

// The program's name, for the test's listing.
void PrintTo(const Judge& judge, std::ostream* os) { *os << judge.program; }

class TrdosJudges : public testing::TestWithParam<Judge> {};

TEST_P(TrdosJudges, ReadOurTrdAndTelediskImagesAsOurTrd) {
  const Judge& judge = GetParam();
  const std::string path = test::FindProgram(judge.program);
  if (path.empty()) GTEST_SKIP() << judge.program << " is not installed: no judge of our TR-DOS images";
  const std::string timeout = test::FindProgram("timeout");
  const std::string prefix = (timeout.empty() ? "" : timeout + " 60 ") + path + " ";
  const test::TempDir dir;
  for (const std::uint8_t type : {std::uint8_t{0x16}, std::uint8_t{0x17}, std::uint8_t{0x18}, std::uint8_t{0x19}}) {
    SCOPED_TRACE(type);
    const Bytes ours = test::TrdosImage(test::EveryTypeFiles(), type);
    const formats::ReadResult disk = formats::FormatOf(FormatId::kTrd).read(ours, {});
    ASSERT_TRUE(disk.ok());
    const formats::WriteResult td0 = formats::FormatOf(FormatId::kTeledisk).write(disk.disk, {});
    ASSERT_TRUE(td0.ok());
    const std::string name = "type" + std::to_string(type);
    struct Input {
      const char* arguments;
      const char* file;
      const Bytes& bytes;
    };
    for (const Input& in : {Input{judge.trd, "in.trd", ours}, Input{judge.td0, "in.td0", td0.output.bytes}}) {
      if (*in.arguments == '\0') continue;
      const bool single_sided = type == 0x18 || type == 0x19;
      const unsigned cylinders = type == 0x16 || type == 0x18 ? 80 : 40;
      if (in.bytes != ours && single_sided && cylinders > judge.td0_single_sided_cylinders) {
        std::cout << "note: " << judge.program << " loads no single-sided Teledisk image of " << cylinders
                  << " cylinders: not given ours\n";
        continue;
      }
      const test::ProgramOutcome got =
          test::RunProgram(dir, name + "." + in.file, in.file, in.bytes, prefix + in.arguments);
      std::cout << "note: " << judge.program << " on our " << in.file << " of disk type " << int(type) << ": "
                << test::DescribeOutcome(got) << "\n";
      ASSERT_EQ(got.status, 0) << judge.program << " on our " << in.file;
      ASSERT_TRUE(got.output);
      EXPECT_TRUE(*got.output == ours) << judge.program << " on our " << in.file << ":\n"
                                       << test::HexDiff(ours, *got.output);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, TrdosJudges, testing::ValuesIn(kJudges),
                         [](const testing::TestParamInfo<Judge>& each) { return std::string(each.param.program); });

}  // namespace
}  // namespace td0
