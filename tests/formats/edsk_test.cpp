/*
 * Checks WriteEdsk on disks built in memory and on sample and real images. Image bytes go through
 * ReadDiskImage into a DiskImage, and the writer's output is then compared either with bytes laid
 * out by hand or, through EdskText, with ExpectedEdskText. The hand-made bytes pin the layout
 * independently of the text reader. Losses are checked beside the bytes, since what the format
 * cannot hold must be reported as well as left out. One test also takes the output back through
 * ReadEdsk.
 */
#include "formats/edsk.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/formats/edsk_reader.h"
#include "tests/formats/model_text.h"
#include "tests/support/disk_records.h"
#include "tests/support/image_builder.h"

namespace td0 {
namespace {

using formats::Loss;
using formats::LossEntry;
using formats::WriteEdsk;
using test::Bytes;
using test::EdskText;
using test::ExpectedEdskText;
using test::Fill;
using test::HeaderFields;
using test::ImageBuilder;
using test::Ramp;

// The image gives cylinder 1 side 0 before cylinder 0 side 1, so the blocks must come out sorted
// by place, and the third track, index 2, is reported as out of order.
TEST(WriteEdsk, LaysOutTheDiskAndTrackBlocksAsTheFormatHasThem) {
  HeaderFields header;
  header.sides = 2;
  header.stepping = 0x80;
  const Bytes image = ImageBuilder(test::Checks::kComputed)
                          .Header(header)
                          .Comment("kept elsewhere")
                          .Track(3, 0, 0)
                          .Sector(0, 0, 1, 1).RawBlock(Ramp(256))
                          .Sector(0, 0, 2, 1, 0x02).RepeatBlock(128, 0x11, 0x11)
                          .Sector(0, 0, 3, 1, 0x20)
                          .Track(1, 1, 0x80)
                          .Sector(5, 1, 9, 0, 0x04).RawBlock(Ramp(128, 3))
                          .Track(0, 0, 1)
                          .EndMarker()
                          .Build();
  const formats::FormatOutput out = WriteEdsk(ReadDiskImage(image));
  Bytes want(256, 0);
  const std::string signature = "EXTENDED CPC DSK File\r\nDisk-Info\r\ntd0";
  // The creator follows the signature directly, at 0x22; the rest of its field stays zero.
  std::copy(signature.begin(), signature.end(), want.begin());
  want[0x30] = 2;
  want[0x31] = 2;
  // Entries count 256-byte units, header included: 1 + 2 here. The third sector has no data and
  // adds nothing.
  want[0x34] = 3;  // cylinder 0 side 0: two 256-byte sectors
  want[0x35] = 1;  // cylinder 0 side 1: no sectors
  want[0x36] = 2;  // cylinder 1 side 0: one 128-byte sector
  want[0x37] = 1;  // cylinder 1 side 1: no track
  // Builds a 256-byte track header. The sector entries are cylinder, side, id, size code, two
  // status bytes and the length, low byte first: 0x00, 0x01 is 256 and 0x80, 0x00 is 128.
  const auto block = [](std::uint8_t cylinder, std::uint8_t side, std::uint8_t mode, std::uint8_t n,
                        std::initializer_list<std::array<std::uint8_t, 8>> sectors) {
    Bytes b(256, 0);
    const std::string name = "Track-Info\r\n";
    std::copy(name.begin(), name.end(), b.begin());
    b[0x10] = cylinder;
    b[0x11] = side;
    b[0x12] = 1;
    b[0x13] = mode;
    b[0x14] = n;
    b[0x15] = static_cast<std::uint8_t>(sectors.size());
    b[0x16] = 0x4E;
    b[0x17] = 0xE5;
    std::size_t at = 0x18;
    for (const auto& s : sectors) {
      std::copy(s.begin(), s.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
      at += 8;
    }
    return b;
  };
  const auto append = [&](const Bytes& b) { want.insert(want.end(), b.begin(), b.end()); };
  append(block(0, 0, 2, 1, {{0, 0, 1, 1, 0, 0, 0x00, 0x01}, {0, 0, 2, 1, 0x20, 0x20, 0x00, 0x01},
                            {0, 0, 3, 1, 0x01, 0x01, 0, 0}}));
  append(Ramp(256));
  append(Fill(256, 0x11));
  append(block(0, 1, 2, 2, {}));
  // Head byte 0x80 comes out as side 0 with mode 1: the high bit marks single density and is not
  // part of the side.
  append(block(1, 0, 1, 0, {{5, 1, 9, 0, 0x00, 0x40, 0x80, 0x00}}));
  append(Ramp(128, 3));
  // Zeros fill the 128-byte sector up to a whole unit, so the block is the 512 bytes its table
  // entry of 2 promises.
  append(Fill(128, 0));
  append(block(1, 1, 2, 2, {}));
  EXPECT_EQ(out.bytes, want) << test::HexDiff(want, out.bytes);
  // The comment is a header field the format does not carry (format.h), no loss.
  EXPECT_EQ(test::LossText(out.losses), test::LossText({{Loss::kTrackOrder, 2}}));
  // Counts the image's tracks, not the four blocks written; the sector without data is among the
  // four sectors.
  EXPECT_EQ(out.tracks, 3u);
  EXPECT_EQ(out.sectors, 4u);
}

// Two tracks, at cylinder 2 side 1 and cylinder 1 side 0, make a table of six places, four of them
// empty. Both sectors with id 5 stay, as do the odd ids and the size code 9 without data; the one
// flagged 0x40 is dropped.
TEST(WriteEdsk, EveryFlagAndOddIdsAsStatusBytes) {
  HeaderFields header;
  header.data_rate = 0x02;
  header.sides = 2;
  ImageBuilder b(test::Checks::kComputed);
  b.Header(header)
      .Track(8, 2, 1)
      .Sector(2, 1, 5, 1, 0x01).RawBlock(Ramp(256, 1))
      .Sector(2, 1, 5, 1, 0x02).RepeatBlock(128, 0xE5, 0xE5)
      .Sector(2, 1, 1, 1, 0x06).RawBlock(Ramp(256, 3))
      .Sector(2, 1, 9, 0, 0x10)
      .Sector(2, 1, 8, 2, 0x20)
      .Sector(7, 0, 3, 3, 0x40).RawBlock(Fill(1024, 0x00))
      .Sector(2, 1, 200, 9, 0x00)
      .Sector(0xFF, 0xFE, 0xF5, 7, 0x00).RawBlock(Ramp(16384, 5))
      .Track(1, 0, 0x80)
      .Sector(0, 0, 1, 0, 0x24);
  const DiskImage disk = ReadDiskImage(b.EndMarker().Build());
  ASSERT_TRUE(disk.loads);
  const formats::FormatOutput out = WriteEdsk(disk);
  EXPECT_EQ(EdskText(out.bytes), ExpectedEdskText(disk));
  // Track and sector numbers here are positions in the image, so track 0 is the one at cylinder 2.
  // Flags 0x02, 0x04 and 0x20 fit the status bytes and cause no entry, but 0x04 on a sector
  // without data does, as in the last one.
  EXPECT_EQ(test::LossText(out.losses),
            test::LossText({{Loss::kDuplicateMark, 0, 0, 5},
                            {Loss::kSkippedMark, 0, 3, 9},
                            {Loss::kSectorWithoutId, 0, 5, 3},
                            {Loss::kTrackOrder, 1},
                            {Loss::kMarkWithoutData, 1, 0, 1}}));
}

// Compares chosen lines of text instead of using ExpectedEdskText, which knows no limits and would
// expect 30 sectors and 103 cylinders.
TEST(WriteEdsk, WhatDoesNotFitIsLeftOutAndNamed) {
  HeaderFields header;
  header.sides = 2;
  ImageBuilder b(test::Checks::kComputed);  // sound data: a failed check is a CRC error
  b.Header(header);
  b.Track(30, 0, 0);  // a sector past the 29th
  for (std::uint8_t r = 1; r <= 30; ++r) b.Sector(0, 0, r, 0).RawBlock(Fill(128, r));
  // A table entry is one byte, so 255 units is the most a block can take: 4 * 64 + 1 = 257 does
  // not fit, while 3 * 64 + 1 = 193 on the next track does.
  b.Track(4, 1, 0);  // 4 x 16384 bytes: 257 units
  for (std::uint8_t r = 1; r <= 4; ++r) b.Sector(1, 0, r, 7, 0x01).RepeatBlock(8192, r, r);
  b.Track(3, 1, 1);  // 3 x 16384 bytes: 193 units
  for (std::uint8_t r = 1; r <= 3; ++r) b.Sector(1, 1, r, 7).RepeatBlock(8192, r, r);
  b.Track(1, 1, 1).Sector(1, 1, 1, 0).RawBlock(Fill(128, 9));  // the same place again
  b.Track(1, 2, 2).Sector(2, 2, 1, 0).RawBlock(Fill(128, 9));  // head 2
  b.Track(1, 102, 0).Sector(102, 0, 1, 0).RawBlock(Fill(128, 9));  // the 205th place
  b.Track(1, 101, 1).Sector(101, 1, 1, 0).RawBlock(Fill(128, 9));  // the 204th
  const DiskImage disk = ReadDiskImage(b.EndMarker().Build());
  ASSERT_TRUE(disk.loads);
  const formats::FormatOutput out = WriteEdsk(disk);
  // The sectors of the oversized track carry flag 0x01, yet no duplicate mark is listed: a track
  // left out is reported once, as a whole. Track 6 counts as out of order although the track
  // before it, at cylinder 102, was itself left out.
  EXPECT_EQ(test::LossText(out.losses),
            test::LossText({{Loss::kTooManySectors, 0, formats::kWholeTrack, 29},
                            {Loss::kTrackTooLarge, 1},
                            {Loss::kTrackRepeated, 3},
                            {Loss::kTrackPlace, 4, formats::kWholeTrack, 2},
                            {Loss::kTrackPlace, 5, formats::kWholeTrack, 0},
                            {Loss::kTrackOrder, 6}}));
  const std::string text = EdskText(out.bytes);
  EXPECT_EQ(text.find("bad"), std::string::npos) << text;
  // 102 * 2 = 204 places, a full table; cylinder 102 must not raise the count.
  EXPECT_NE(text.find("cylinders 102 sides 2\n"), std::string::npos) << text;
  // The oversized track's place keeps an empty header, with the default size code 2, so the places
  // after it do not shift.
  EXPECT_NE(text.find("place 1 0: rate 1 mode 2 n 2 gap 78 fill 229\n"), std::string::npos) << text;
  EXPECT_NE(text.find("place 101 1: rate 1 mode 2 n 0 gap 78 fill 229 101/1/1:0 0 0 128"), std::string::npos);
  // Tracks 0, 2 and 6 of the image. The first still counts, though it lost a sector.
  EXPECT_EQ(out.tracks, 3u);
}


TEST(WriteEdsk, RealImagesReadBackTrackByTrack) {
  const std::vector<test::NamedImage> sources =
      test::SampleAndRealImages(std::string(TD0_SOURCE_DIR) + "/examples/sample.td0");
  for (const test::NamedImage& source : sources) {
    SCOPED_TRACE(source.name);
    const DiskImage disk = ReadDiskImage(source.image);
    // ASSERT leaves the whole test, so images after one that does not load are not tried.
    ASSERT_TRUE(disk.loads);
    const formats::FormatOutput out = WriteEdsk(disk);
    EXPECT_EQ(EdskText(out.bytes), ExpectedEdskText(disk));
    for (const LossEntry& e : out.losses) {
      // Other kinds fail the test, so no source may lose a track or have its tracks out of order.
      EXPECT_TRUE(e.what == Loss::kComment || e.what == Loss::kSectorWithoutId) << test::LossText({e});
    }
  }
}

}  // namespace
}  // namespace td0

namespace td0 {
namespace {

// A disk of one side: the track-size table has one entry a cylinder, in
// cylinder order, and nothing past the last.
TEST(WriteEdsk, ASingleSidedDiskHasOneTableEntryACylinder) {
  ImageBuilder b(test::Checks::kComputed);
  b.Header();
  // The shorter middle track makes a shifted or misplaced table entry show.
  const std::uint8_t counts[] = {9, 5, 9};
  for (std::uint8_t c = 0; c < 3; ++c) {
    b.Track(counts[c], c, 0);
    for (std::uint8_t r = 1; r <= counts[c]; ++r) b.Sector(c, 0, r, 2).RawBlock(Ramp(512, static_cast<std::uint8_t>(c + r)));
  }
  const DiskImage disk = ReadDiskImage(b.EndMarker().Build());
  ASSERT_TRUE(disk.loads);
  const formats::FormatOutput out = WriteEdsk(disk);
  // Guards the direct reads of the disk block below.
  ASSERT_GE(out.bytes.size(), 256u);
  EXPECT_EQ(out.bytes[0x30], 3) << "cylinders";
  EXPECT_EQ(out.bytes[0x31], 1) << "sides";
  // A Track-Info block and the sectors, in 256-byte units.
  const Bytes table(out.bytes.begin() + 0x34, out.bytes.begin() + 0x3C);
  // Nine sectors of 512 bytes are 18 units and five are 10, plus one for the header. Entries kept
  // for a second side would show up between these.
  EXPECT_EQ(table, (Bytes{1 + 18, 1 + 10, 1 + 18, 0, 0, 0, 0, 0}));
  EXPECT_EQ(out.bytes.size(), 256u * (1 + 19 + 11 + 19));
  // Each block where the table puts it, naming its own cylinder.
  std::size_t at = 256;
  for (std::size_t c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    // Stops before the reads below if a wrong table entry has sent `at` past the end.
    ASSERT_LT(at + 0x16, out.bytes.size());
    EXPECT_EQ(std::string(out.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          out.bytes.begin() + static_cast<std::ptrdiff_t>(at + 12)),
              "Track-Info\r\n");
    EXPECT_EQ(out.bytes[at + 0x10], c);
    EXPECT_EQ(out.bytes[at + 0x11], 0);
    EXPECT_EQ(out.bytes[at + 0x15], counts[c]);
    // Steps by the file's own table, so a wrong entry makes the next signature check fail.
    at += 256u * table[c];
  }
  EXPECT_EQ(EdskText(out.bytes), ExpectedEdskText(disk));
  // The round trip: the disk read back must match the one written, with the same view applied to
  // both.
  const formats::ReadResult back = formats::ReadEdsk(out.bytes);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(test::ModelText(back.disk, test::ModelView::kAsEdskKeepsIt),
            test::ModelText(disk, test::ModelView::kAsEdskKeepsIt));
}

}  // namespace
}  // namespace td0
