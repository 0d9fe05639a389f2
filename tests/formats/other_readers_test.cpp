// Other programs judge what the format writers make: libdsk's dsktrans
// reads our ImageDisk and Extended DSK images, MAME's floptool our
// ImageDisk, Extended DSK and HFE images, each as a raw image; that raw
// image must be ours (BuildRawImage in the geometry PlanRawImage finds)
// over the length they write, and our own reading of the Extended DSK
// (ReadEdsk), laid out raw, must be ours whole. Where a program lays a disk out in a
// geometry of its own (it probes fewer sectors, or takes a disk of 256-byte
// sectors for a PC one), its raw image of our file must be its raw image of
// the Teledisk original. Disks the raw planner refuses (irregular ones) are
// judged by our own readers instead: the ImageDisk read back to the same
// model, the Extended DSK read field by field, the HFE decoded mark by mark.
// Over the bundled sample and every real image beside the project; each
// program runs in a directory of its own under `timeout 60`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/disk_builder.h"
#include "formats/edsk.h"
#include "formats/hfe.h"
#include "formats/imd.h"
#include "stream/byte_order.h"
#include "teledisk/model.h"
#include "formats/raw_plan.h"
#include "tests/formats/edsk_reader.h"
#include "tests/formats/hfe_decoder.h"
#include "tests/formats/model_text.h"
#include "tests/support/disk_records.h"
#include "tests/support/other_program.h"
#include "tests/support/temp_dir.h"

namespace td0 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using formats::BuildRawImage;
using formats::PlanRawImage;
using formats::RawPlan;

using Outcome = test::ProgramOutcome;
using test::FindProgram;


enum class Format { kImd, kDsk, kHfe };

struct Written {
  const char* name;       // the file's name for the program
  Format format;
};

constexpr Written kFormats[] = {{"in.imd", Format::kImd}, {"in.dsk", Format::kDsk}, {"in.hfe", Format::kHfe}};

Bytes Write(Format format, const DiskImage& disk) {
  switch (format) {
    case Format::kImd:
      return formats::WriteImd(disk).bytes;
    case Format::kDsk:
      return formats::WriteEdsk(disk).bytes;
    case Format::kHfe:
      return formats::WriteHfe(disk).bytes;
  }
  return {};
}

// A judge: how it reads each format (empty: not at all) and the Teledisk original.
struct Judge {
  const char* program;
  const char* imd;
  const char* dsk;
  const char* hfe;
  const char* td0;
  const char* Arguments(Format f) const { return f == Format::kImd ? imd : f == Format::kDsk ? dsk : hfe; }
};

constexpr Judge kDsktrans = {"dsktrans", "-itype imd in.imd out -otype raw", "-itype edsk in.dsk out -otype raw", "",
                             "-itype tele in.td0 out -otype raw"};
constexpr Judge kFloptool = {"floptool", "flopconvert imd pc in.imd out", "flopconvert dsk pc in.dsk out",
                             "flopconvert hfe pc in.hfe out", "flopconvert td0 pc in.td0 out"};

// floptool loads no HFE image of 42 cylinders or fewer ("Loading as format
// 'hfe' failed"), whatever else the header says. It is given such an image
// with its last cylinder listed again up to cylinder 79, which leaves every
// one of ours as it is; its raw image is compared over our length.
constexpr std::size_t kFloptoolFewestHfeCylinders = 43;

Bytes ForFloptool(Bytes hfe) {
  const std::size_t cylinders = hfe[9];
  if (cylinders == 0 || cylinders >= kFloptoolFewestHfeCylinders) return hfe;
  const std::size_t list = std::size_t{GetLe16(hfe.data() + 0x12)} * 512;
  // The list's block holds 128 entries; ours takes one block.
  for (std::size_t c = cylinders; c < 80; ++c) {
    for (std::size_t i = 0; i < 4; ++i) hfe[list + 4 * c + i] = hfe[list + 4 * (cylinders - 1) + i];
  }
  hfe[9] = 80;
  return hfe;
}

using Source = test::NamedImage;

std::vector<Source> Sources() {
  return test::SampleAndRealImages(std::string(TD0_SOURCE_DIR) + "/examples/sample.td0");
}

// Our readers' judgement of an irregular disk's files.
void JudgeByOurReaders(const DiskImage& disk) {
  const formats::ReadResult imd = formats::ReadImd(formats::WriteImd(disk).bytes);
  ASSERT_TRUE(imd.ok());
  EXPECT_EQ(test::ModelText(imd.disk, test::ModelView::kAsImdKeepsIt),
            test::ModelText(disk, test::ModelView::kAsImdKeepsIt));
  EXPECT_EQ(test::EdskText(formats::WriteEdsk(disk).bytes), test::ExpectedEdskText(disk));
  const test::DecodedHfe hfe = test::DecodeHfe(formats::WriteHfe(disk).bytes);
  ASSERT_EQ(hfe.error, "");
  EXPECT_EQ(test::DecodedText(hfe), test::ExpectedHfeText(disk, hfe.cylinders, hfe.sides));
}

void ExpectOurRawImages(const Judge& judge) {
  const std::string path = FindProgram(judge.program);
  if (path.empty()) GTEST_SKIP() << judge.program << " is not installed: no judge of the written formats";
  // A reader that never finishes fails the comparison instead of the run.
  const std::string timeout = FindProgram("timeout");
  const std::string prefix = (timeout.empty() ? "" : timeout + " 60 ") + path + " ";
  const test::TempDir dir;
  std::map<Format, std::size_t> agreed;
  for (const Source& source : Sources()) {
    SCOPED_TRACE(source.name);
    const DiskImage disk = ReadDiskImage(source.image);
    ASSERT_TRUE(disk.loads);
    const RawPlan plan = PlanRawImage(disk);
    const bool regular = !plan.irregular && !plan.without_data && plan.geometry.image_size() != 0;
    const Bytes ours = regular ? BuildRawImage(disk, plan, 0).bytes : Bytes();
    const Outcome original = test::RunProgram(dir, source.name + ".td0", "in.td0", source.image, prefix + judge.td0);
    if (!regular) {
      std::cout << "note: " << source.name
                << (plan.irregular ? " is irregular" : " has a sector without data")
                << ": judged by our own readers\n";
      JudgeByOurReaders(disk);
    }
    for (const Written& w : kFormats) {
      const char* arguments = judge.Arguments(w.format);
      if (*arguments == '\0') continue;
      Bytes file = Write(w.format, disk);
      if (w.format == Format::kHfe && std::string(judge.program) == "floptool") {
        if (file[9] < kFloptoolFewestHfeCylinders) {
          std::cout << "note: " << source.name << " has " << int(file[9])
                    << " cylinders: its HFE goes to floptool listing cylinders up to 79\n";
        }
        file = ForFloptool(std::move(file));
      }
      const Outcome got = test::RunProgram(dir, source.name + "." + w.name, w.name, file, prefix + arguments);
      // One line for each image and format, whatever the verdict.
      std::cout << "note: " << judge.program << " on " << source.name << " as " << w.name << ": ";
      const std::string outcomes =
          "ours: " + test::DescribeOutcome(got) + "; the Teledisk original: " + test::DescribeOutcome(original);
      if (!regular) {
        std::cout << (got == original ? "as it reads the Teledisk original" : "unlike the Teledisk original")
                  << " (" << outcomes << ")\n";
        continue;
      }
      if (w.format == Format::kDsk) {
        // Our own reading of the file, laid out raw, is the raw image the judge is held to.
        const formats::ReadResult back = formats::ReadEdsk(file);
        ASSERT_TRUE(back.ok()) << "our Extended DSK: error " << back.failure->code << " at " << back.failure->offset;
        const Bytes back_raw = BuildRawImage(back.disk, PlanRawImage(back.disk), 0).bytes;
        EXPECT_TRUE(back_raw == ours) << "ReadEdsk of our Extended DSK lays out " << back_raw.size()
                                      << " bytes raw unlike the original's " << ours.size();
      }
      const std::size_t length = got.output ? std::min(got.output->size(), ours.size()) : 0;
      const bool same_raw = got.status == 0 && length != 0 &&
                            std::equal(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(length),
                                       got.output->begin());
      if (same_raw) {
        ++agreed[w.format];
        std::cout << "our raw image";
        if (got.output->size() != ours.size()) {
          std::cout << " over its " << length << " bytes (it wrote " << got.output->size() << ", ours has "
                    << ours.size() << ")";
        }
        std::cout << "\n";
        continue;
      }
      std::cout << (got == original ? "not our raw image but as it reads the Teledisk original, in a geometry of its own"
                                    : "NEITHER our raw image NOR as it reads the Teledisk original")
                << " (" << outcomes << ")\n";
      EXPECT_EQ(got, original) << judge.program << " on our " << w.name << ": " << outcomes
                               << "; neither our raw image of " << ours.size() << " bytes nor its reading of the original";
    }
  }
  // A judge that agrees with no raw image judges nothing. The sample alone
  // has a sector without data, which a raw image cannot hold.
  if (test::SharedFixtureDir().empty()) GTEST_SKIP() << "no real images: no raw image for " << judge.program << " to agree with";
  for (const Written& w : kFormats) {
    if (*judge.Arguments(w.format) == '\0') continue;
    EXPECT_GT(agreed[w.format], 0u) << judge.program << " gave our raw image for no " << w.name;
  }
}

TEST(OtherFormatReaders, DsktransReadsOurImdAndExtendedDskAsOurRawImage) { ExpectOurRawImages(kDsktrans); }

TEST(OtherFormatReaders, FloptoolReadsOurImdExtendedDskAndHfeAsOurRawImage) { ExpectOurRawImages(kFloptool); }

}  // namespace
}  // namespace td0

namespace td0 {
namespace {

// No real image has one side; dsktrans reads our Extended DSK of a
// single-sided disk as its raw image.
TEST(OtherFormatReaders, DsktransReadsOurSingleSidedExtendedDsk) {
  const std::string path = test::FindProgram("dsktrans");
  if (path.empty()) GTEST_SKIP() << "dsktrans is not installed: no judge of a single-sided Extended DSK";
  formats::DiskBuilder b;
  for (std::uint8_t c = 0; c < 40; ++c) {
    b.AddTrack(c, 0);
    for (std::uint8_t r = 1; r <= 9; ++r) {
      std::vector<std::uint8_t> data(512);
      for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(c * 31 + r * 7 + i);
      if (c == 0 && r == 1) {
        // A DOS boot sector of a 180K disk, so that dsktrans takes the disk's
        // geometry from it rather than from a guess at a CP/M one.
        std::fill(data.begin(), data.end(), 0);
        const std::uint8_t bpb[] = {0xEB, 0x3C, 0x90, 'T',  'D', '0', ' ',  ' ', ' ', ' ', ' ', 0x00, 0x02, 1,
                                    1,    0,    2,    64,   0,   0x68, 0x01, 0xFC, 2,  0,   9,   0,   1,    0};
        std::copy(std::begin(bpb), std::end(bpb), data.begin());
        data[510] = 0x55;
        data[511] = 0xAA;
      }
      b.AddSector({c, 0, r, 2}, 0, data);
    }
  }
  const DiskImage disk = b.Finish({.drive_type = 1, .sides = 1}, std::nullopt, 0);
  const RawPlan plan = PlanRawImage(disk);
  ASSERT_FALSE(plan.irregular);
  const Bytes ours = BuildRawImage(disk, plan, 0).bytes;
  ASSERT_EQ(ours.size(), 40u * 9 * 512);
  const std::string timeout = FindProgram("timeout");
  const std::string prefix = (timeout.empty() ? "" : timeout + " 60 ") + path + " ";
  const test::TempDir dir;
  const Outcome got = test::RunProgram(dir, "single-sided", "in.dsk", formats::WriteEdsk(disk).bytes,
                                       prefix + "-itype edsk in.dsk out -otype raw");
  std::cout << "note: dsktrans on a single-sided Extended DSK: " << test::DescribeOutcome(got) << "\n";
  ASSERT_EQ(got.status, 0);
  ASSERT_TRUE(got.output);
  EXPECT_TRUE(*got.output == ours) << "dsktrans wrote " << got.output->size() << " bytes, not our " << ours.size();
}

}  // namespace
}  // namespace td0
