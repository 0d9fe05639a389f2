#include "formats/scl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/disk_builder.h"
#include "formats/format.h"
#include "formats/trd.h"
#include "formats/trdos.h"
#include "tests/formats/model_text.h"
#include "tests/support/disk_records.h"
#include "tests/support/trdos_disk.h"

namespace td0 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using formats::FormatId;
using formats::Loss;
using formats::SclError;
using formats::kWholeDisk;
using formats::kWholeTrack;
using test::TrdosFile;

Bytes TrdOf(const DiskImage& disk) { return formats::WriteTrd(disk).output.bytes; }

// An SCL read is the TRD the test builder makes of the same files, label
// aside (an SCL has none: eight spaces), byte for byte.
TEST(ReadScl, GivesTheTrdosDiskHoldingTheFilesFromTrack1) {
  std::vector<TrdosFile> files = test::EveryTypeFiles();
  TrdosFile deleted{"\x01gone", 'C', 0, 256, Bytes(256, 0x55)};
  files.insert(files.begin() + 2, deleted);
  const std::vector<std::vector<TrdosFile>> cases = {{}, files, test::EveryTypeFiles()};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.size());
    const Bytes scl = test::SclImage(each);
    EXPECT_EQ(formats::IdentifyFormat(scl)->id, FormatId::kScl);
    const formats::ReadResult r = formats::ReadScl(scl);
    ASSERT_TRUE(r.ok()) << r.failure->code;
    EXPECT_TRUE(r.losses.empty());
    const Bytes want = test::TrdosImage(each, 0x16, "        ");
    const Bytes got = TrdOf(r.disk);
    EXPECT_TRUE(got == want) << test::HexDiff(want, got);
  }
}

TEST(ReadScl, RefusesWhatIsNoSoundSclWithItsPlace) {
  const Bytes scl = test::SclImage(test::EveryTypeFiles());
  const std::size_t sum_at = scl.size() - 4;
  auto with = [&](std::size_t at, std::uint8_t value) {
    Bytes b = scl;
    b[at] = value;
    return b;
  };
  auto cut = [&](std::size_t size) { return Bytes(scl.begin(), scl.begin() + static_cast<std::ptrdiff_t>(size)); };
  // 129 files of a sector each.
  std::vector<TrdosFile> many(129, TrdosFile{"f", 'C', 0, 1, Bytes(256, 1)});
  // 9 files of 255 sectors and one of 250: one past the 2544 free.
  std::vector<TrdosFile> large(9, TrdosFile{"big", 'C', 0, 0xFFFF, Bytes(255 * 256, 2)});
  large.push_back({"last", 'C', 0, 100, Bytes(250 * 256, 3)});
  struct Case {
    const char* name;
    Bytes bytes;
    SclError error;
    std::size_t offset;
  };
  const Case cases[] = {
      {"another signature", with(0, 's'), SclError::kSignature, 0},
      {"the count cut", cut(8), SclError::kHeadersCutShort, 8},
      {"a header cut", cut(9 + 14 * 3 + 5), SclError::kHeadersCutShort, 9 + 14 * 3 + 5},
      {"129 files", test::SclImage(many), SclError::kTooManyFiles, 8},
      {"a name of byte 0", with(9 + 14 * 2, 0), SclError::kNameEnd, 9 + 14 * 2},
      {"2545 sectors", test::SclImage(large), SclError::kTooLarge, 9 + 14 * 9},
      {"the data cut", cut(sum_at - 1), SclError::kDataCutShort, sum_at - 1},
      {"the sum cut", cut(sum_at + 3), SclError::kDataCutShort, sum_at + 3},
      {"a byte of a file changed", with(sum_at - 300, scl[sum_at - 300] ^ 1), SclError::kBadSum, sum_at},
      {"a wrong sum", with(sum_at + 3, 0x80), SclError::kBadSum, sum_at},
      {"a byte after the sum", [&] { Bytes b = scl; b.push_back(0); return b; }(), SclError::kTrailing, scl.size()},
  };
  for (const Case& c : cases) {
    const formats::ReadResult r = formats::ReadScl(c.bytes);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.failure->code, static_cast<int>(c.error)) << c.name;
    EXPECT_EQ(r.failure->offset, c.offset) << c.name;
    EXPECT_TRUE(r.disk.tracks.empty()) << c.name;
  }
  // 2544 sectors fill the disk.
  large.back().data.resize(249 * 256);
  EXPECT_TRUE(formats::ReadScl(test::SclImage(large)).ok());
}

// TRD -> SCL -> TRD: the files of every type come back with the same
// catalogue entries and bytes; SCL -> TRD -> SCL is the SCL byte for byte.
TEST(WriteScl, ATrdosDiskThroughSclKeepsItsCatalogueAndFiles) {
  const Bytes trd = test::TrdosImage(test::EveryTypeFiles(), 0x16, "        ");
  const formats::ReadResult disk = formats::ReadTrd(trd);
  ASSERT_TRUE(disk.ok());
  const formats::WriteResult scl = formats::WriteScl(disk.disk);
  ASSERT_TRUE(scl.ok());
  EXPECT_TRUE(scl.output.losses.empty()) << test::LossText(scl.output.losses);
  EXPECT_TRUE(scl.output.bytes == test::SclImage(test::EveryTypeFiles()));
  const formats::ReadResult back = formats::ReadScl(scl.output.bytes);
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(TrdOf(back.disk) == trd) << test::HexDiff(trd, TrdOf(back.disk));
  EXPECT_TRUE(formats::WriteScl(back.disk).output.bytes == scl.output.bytes);

  // A single-sided disk of 40 cylinders: logical tracks are cylinders.
  const Bytes single = test::TrdosImage(test::EveryTypeFiles(), 0x19);
  const formats::WriteResult from_single = formats::WriteScl(formats::ReadTrd(single).disk);
  ASSERT_TRUE(from_single.ok());
  EXPECT_TRUE(from_single.output.bytes == test::SclImage(test::EveryTypeFiles()));
}

TEST(WriteScl, LeavesOutDeletedFilesAndSaysWhatElseIsLost) {
  std::vector<TrdosFile> files = test::EveryTypeFiles();
  files.insert(files.begin() + 1, TrdosFile{"\x01gone", 'C', 0, 256, Bytes(256, 0x55)});
  Bytes trd = test::TrdosImage(files);
  // A sector no file holds, on the last track.
  trd[trd.size() - 100] = 0x77;
  formats::ReadResult read = formats::ReadTrd(trd);
  ASSERT_TRUE(read.ok());
  DiskImage& disk = read.disk;
  // The game's first sector (logical 16 + 3 + 1 + 27 + 2 + 1: after boot, gone, screen, table, log) with a
  // CRC error, and the track of its last sectors gone.
  const std::size_t game = 16 + 3 + 1 + 27 + 2 + 1;
  SectorInfo& first = disk.tracks[game / 16].sectors[game % 16];
  first.flags = kFlagCrcError;
  const std::size_t last_track = (game + 156) / 16;  // the track of the game's 157th sector
  disk.tracks[last_track].sectors.clear();
  const formats::WriteResult scl = formats::WriteScl(disk);
  ASSERT_TRUE(scl.ok());
  formats::Losses want = {{Loss::kDeletedFile, kWholeDisk, kWholeTrack, 1},
                          {Loss::kOutsideFiles, kWholeDisk, kWholeTrack, 1}};
  want.push_back({Loss::kCrcErrorMark, game / 16, game % 16, static_cast<std::uint32_t>(game % 16 + 1)});
  // The game's sectors on that track, and the one of "odd" after them.
  for (std::size_t n = last_track * 16; n < game + 157 + 1; ++n) {
    want.push_back({Loss::kSectorMissing, last_track, kWholeTrack, static_cast<std::uint32_t>(n % 16 + 1)});
  }
  EXPECT_EQ(test::LossText(scl.output.losses), test::LossText(want));
  // The deleted file is not among them; the rest are, the missing sectors as zeros.
  files.erase(files.begin() + 1);
  Bytes expected = test::SclImage(files);
  const formats::ReadResult back = formats::ReadScl(scl.output.bytes);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(scl.output.bytes.size(), expected.size());
  EXPECT_EQ(scl.output.bytes[8], files.size());
}

TEST(WriteScl, RefusesADiskThatIsNotTrdos) {
  formats::DiskBuilder builder;
  builder.AddTrack(0, 0);
  for (std::uint8_t r = 1; r <= 9; ++r) builder.AddFilledSector({0, 0, r, 2}, 0, 0);
  EXPECT_EQ(formats::WriteScl(builder.Finish({}, std::nullopt, 0)).error, formats::WriteError::kNotTrdos);
  // A TR-DOS disk whose system sector lost its mark.
  Bytes trd = test::TrdosImage(test::EveryTypeFiles());
  trd[0x8E7] = 0;
  EXPECT_EQ(formats::WriteScl(formats::ReadTrd(trd).disk).error, formats::WriteError::kNotTrdos);
}

}  // namespace
}  // namespace td0
