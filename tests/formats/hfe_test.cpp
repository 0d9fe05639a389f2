#include "formats/hfe.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "formats/system34.h"
#include "tests/formats/hfe_decoder.h"
#include "tests/formats/model_text.h"
#include "tests/support/disk_records.h"
#include "tests/support/image_builder.h"

namespace td0 {
namespace {

using formats::Loss;
using formats::LossEntry;
using formats::WriteHfe;
using test::Bytes;
using test::DecodedText;
using test::ExpectedHfeText;
using test::Fill;
using test::HeaderFields;
using test::ImageBuilder;
using test::Ramp;

TEST(Crc16Ccitt, IsTheControllersCrc) {
  const std::string check = "123456789";
  EXPECT_EQ(formats::Crc16Ccitt({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0x29B1);
  const std::uint8_t a1[] = {0xA1, 0xA1, 0xA1};
  EXPECT_EQ(formats::Crc16Ccitt(a1), 0xCDB4) << "three A1 sync bytes, as every MFM field starts";
}

TEST(System34, CellsAreMfmAndFmAsADriveSeesThem) {
  using formats::CellEncoding;
  // MFM: gap bytes 4E are the cells 1001 0010 0101 0100, packed first cell
  // lowest: 49 2A. The sync A1 with its missing clock is 4489: 22 91.
  const std::vector<std::uint8_t> mfm = formats::EncodeTrack(CellEncoding::kMfm, false, {}, 400);
  ASSERT_EQ(mfm.size(), 400u);
  EXPECT_EQ(mfm[0], 0x49);
  EXPECT_EQ(mfm[1], 0x2A);
  // After gap 4a (80 bytes), sync 00 (12 bytes: cells 1010..., clocks between zeros): 55.
  EXPECT_EQ(mfm[160], 0x55);
  EXPECT_EQ(mfm[161], 0x55);
  // The index mark C2 (5224: cells 0101 0010 0010 0100) thrice: 4A 24.
  EXPECT_EQ(mfm[184], 0x4A);
  EXPECT_EQ(mfm[185], 0x24);
  formats::TrackSector sector;
  sector.cylinder = 1;
  sector.sector = 3;
  sector.data_field = false;
  const std::vector<std::uint8_t> with_id = formats::EncodeTrack(CellEncoding::kMfm, false, {&sector, 1}, 800);
  // Gap 4a, sync, index mark, gap 1 and the sector's sync: 158 bytes, then A1 A1 A1.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(with_id[316 + 2 * i], 0x22);
    EXPECT_EQ(with_id[317 + 2 * i], 0x91);
  }
  // FM: gap FF is all ones; sync 00 has clocks alone (cells 1010...: 55);
  // doubled, every cell is followed by a 0 (cells 10 00 10 00...: 11).
  const std::vector<std::uint8_t> fm = formats::EncodeTrack(CellEncoding::kFm, false, {}, 200);
  EXPECT_EQ(fm[0], 0xFF);
  EXPECT_EQ(fm[80], 0x55);
  const std::vector<std::uint8_t> doubled = formats::EncodeTrack(CellEncoding::kFm, true, {}, 400);
  EXPECT_EQ(doubled[0], 0x55);
  EXPECT_EQ(doubled[160], 0x11);
}

TEST(ChooseHfeTiming, FollowsTheDataRateDriveTypeAndDensity) {
  struct Case {
    std::uint8_t rate, drive, side;
    unsigned bit_rate, rpm;
    bool all_fm, doubled;
    std::size_t track_bytes;
  };
  const Case cases[] = {
      {0x00, 1, 0x00, 250, 300, false, false, 12500},  // 5.25" 360K
      {0x01, 2, 0x00, 250, 300, false, false, 12500},  // the same disk in a 1.2M drive
      {0x02, 2, 0x00, 500, 360, false, false, 20832},  // 5.25" 1.2M
      {0x02, 4, 0x00, 500, 300, false, false, 25000},  // 3.5" 1.44M
      {0x00, 3, 0x80, 125, 300, true, false, 6250},    // FM by the track
      {0x82, 5, 0x00, 250, 300, true, false, 12500},   // FM by the header: 8" single density
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.rate));
    HeaderFields header;
    header.data_rate = c.rate;
    header.drive_type = c.drive;
    const Bytes image = ImageBuilder().Header(header).Track(0, 0, c.side).EndMarker().Build();
    const formats::HfeTiming t = formats::ChooseHfeTiming(ReadDiskImage(image));
    EXPECT_EQ(t.bit_rate_kbps, c.bit_rate);
    EXPECT_EQ(t.rpm, c.rpm);
    EXPECT_EQ(t.all_fm, c.all_fm);
    EXPECT_EQ(t.doubled_fm, c.doubled);
    EXPECT_EQ(t.track_bytes, c.track_bytes);
  }
}

// A disk with every flag, sizes 128 to 1024, IDs naming other places, an FM
// track 0 among MFM tracks and an empty place.
Bytes MixedImage() {
  HeaderFields header;
  header.sides = 2;
  ImageBuilder b(test::Checks::kComputed);
  b.Header(header);
  b.Track(4, 0, 0x80)
      .Sector(0, 0, 1, 0).RawBlock(Ramp(128))
      .Sector(0, 0, 2, 0, 0x02).RawBlock(Ramp(128, 9))
      .Sector(0, 0, 3, 0, 0x04).RepeatBlock(64, 0xE5, 0xE5)
      .Sector(0, 0, 4, 0, 0x20);
  b.Track(1, 0, 1).Sector(0, 1, 1, 1).RawBlock(Ramp(256, 2));
  b.Track(8, 1, 0)
      .Sector(1, 0, 5, 1, 0x01).RawBlock(Ramp(256, 1))
      .Sector(1, 0, 5, 1, 0x02).RepeatBlock(128, 0xE5, 0xE5)
      .Sector(1, 0, 1, 2, 0x06).RawBlock(Ramp(512, 3))
      .Sector(1, 0, 9, 0, 0x10)
      .Sector(1, 0, 8, 2, 0x20)
      .Sector(7, 1, 3, 3, 0x40).RawBlock(Ramp(1024, 4))
      .Sector(1, 0, 200, 9, 0x00)
      .Sector(0xFF, 0xFE, 0xF5, 2).RawBlock(Fill(512, 0x00));
  b.Track(2, 3, 1).Sector(3, 1, 1, 0, 0x24).Sector(3, 1, 2, 0).RawBlock(Fill(128, 0x4E));
  return b.EndMarker().Build();
}

TEST(WriteHfe, EveryFlagAndBothDensitiesDecodeAsRecorded) {
  const DiskImage disk = ReadDiskImage(MixedImage());
  ASSERT_TRUE(disk.loads);
  const formats::FormatOutput out = WriteHfe(disk);
  const test::DecodedHfe d = test::DecodeHfe(out.bytes);
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.cylinders, 4u);
  EXPECT_EQ(d.sides, 2u);
  EXPECT_EQ(d.encoding, 0u) << "MFM, track 0 side 0 FM on its own";
  EXPECT_EQ(d.track0, (std::array<std::uint8_t, 4>{0x00, 2, 0xFF, 0}));
  EXPECT_EQ(d.bit_rate, 250u);
  EXPECT_EQ(d.rpm, 300u);
  EXPECT_EQ(d.interface_mode, 7u);
  for (const unsigned length : d.lengths) EXPECT_EQ(length, 25000u);
  EXPECT_EQ(DecodedText(d), ExpectedHfeText(disk, 4, 2));
  EXPECT_TRUE(d.tracks[0][0].halved) << "the FM track among MFM ones takes two cells per FM cell";
  EXPECT_FALSE(d.tracks[1][0].halved);
  EXPECT_EQ(test::LossText(out.losses),
            test::LossText({{Loss::kDuplicateMark, 2, 0, 5},
                            {Loss::kSkippedMark, 2, 3, 9},
                            {Loss::kMarkWithoutData, 3, 0, 1}}));
  EXPECT_EQ(out.tracks, 4u);
  EXPECT_EQ(out.sectors, 15u);
}

TEST(WriteHfe, AnFmDiskKeepsItsCellsAtHalfTheBitRate) {
  HeaderFields header;
  header.data_rate = 0x82;  // 500 kbps FM: 8" single density
  header.drive_type = 2;    // a 360 rpm drive: 5208 bytes a track, as an 8" disk holds
  ImageBuilder b(test::Checks::kComputed);
  b.Header(header);
  for (std::uint8_t c = 0; c < 2; ++c) {
    b.Track(26, c, 0);
    for (std::uint8_t r = 1; r <= 26; ++r) b.Sector(c, 0, r, 0, r == 7 ? 0x04 : 0).RawBlock(Ramp(128, r));
  }
  const DiskImage disk = ReadDiskImage(b.EndMarker().Build());
  const formats::FormatOutput out = WriteHfe(disk);
  EXPECT_TRUE(out.losses.empty()) << test::LossText(out.losses);
  const test::DecodedHfe d = test::DecodeHfe(out.bytes);
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.encoding, 2u);
  EXPECT_EQ(d.bit_rate, 250u);
  EXPECT_EQ(d.rpm, 360u);
  EXPECT_EQ(d.sides, 1u);
  EXPECT_EQ(d.track0, (std::array<std::uint8_t, 4>{0xFF, 2, 0xFF, 2}));
  EXPECT_EQ(d.lengths, (std::vector<unsigned>{2 * 10416, 2 * 10416}));
  EXPECT_EQ(DecodedText(d), ExpectedHfeText(disk, 2, 1));
  EXPECT_FALSE(d.tracks[0][0].halved);
}

TEST(WriteHfe, LongTracksGrowAndTooLargeOnesAreLeftOut) {
  HeaderFields header;
  header.sides = 2;
  ImageBuilder b(test::Checks::kComputed);
  b.Header(header);
  // 13 sectors of 512 bytes need more than a 250 kbps rotation: 146 + 13 * (574 + 8) = 7712 bytes.
  b.Track(13, 0, 0);
  for (std::uint8_t r = 1; r <= 13; ++r) b.Sector(0, 0, r, 2).RawBlock(Ramp(512, r));
  b.Track(1, 0, 1).Sector(0, 1, 1, 2).RawBlock(Ramp(512));
  // 2 x 16384 bytes: past the 32767 bytes of cells a side holds.
  b.Track(2, 1, 0).Sector(1, 0, 1, 7, 0x01).RawBlock(Ramp(16384)).Sector(1, 0, 2, 7).RawBlock(Ramp(16384, 1));
  b.Track(1, 1, 1).Sector(1, 1, 1, 2).RawBlock(Ramp(512, 5));
  b.Track(1, 1, 1).Sector(1, 1, 1, 2).RawBlock(Ramp(512, 6));  // the same place again
  b.Track(1, 0, 2).Sector(0, 2, 1, 2).RawBlock(Ramp(512, 7));  // head 2
  const DiskImage disk = ReadDiskImage(b.EndMarker().Build());
  const formats::FormatOutput out = WriteHfe(disk);
  EXPECT_EQ(test::LossText(out.losses),
            test::LossText({{Loss::kTrackTooLong, 0, formats::kWholeTrack, 7712},
                            {Loss::kTrackTooLarge, 2},
                            {Loss::kTrackRepeated, 4},
                            {Loss::kTrackPlace, 5, formats::kWholeTrack, 2}}));
  const test::DecodedHfe d = test::DecodeHfe(out.bytes);
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.lengths, (std::vector<unsigned>{2 * 15424, 25000}));
  std::string want = ExpectedHfeText(disk, 2, 2);
  // The track left out is a place without sectors.
  const std::size_t at = want.find("1.0:");
  want.replace(at, want.find('\n', at) - at, "1.0: NO-INDEX");
  EXPECT_EQ(DecodedText(d), want);
}

TEST(WriteHfe, RealImagesDecodeSectorBySector) {
  const std::vector<test::NamedImage> sources =
      test::SampleAndRealImages(std::string(TD0_SOURCE_DIR) + "/examples/sample.td0");
  for (const test::NamedImage& source : sources) {
    SCOPED_TRACE(source.name);
    const DiskImage disk = ReadDiskImage(source.image);
    ASSERT_TRUE(disk.loads);
    const formats::FormatOutput out = WriteHfe(disk);
    for (const LossEntry& e : out.losses) EXPECT_EQ(e.what, Loss::kComment) << test::LossText({e});
    const test::DecodedHfe d = test::DecodeHfe(out.bytes);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.bit_rate, 250u);
    EXPECT_EQ(d.rpm, 300u);
    for (const unsigned length : d.lengths) EXPECT_EQ(length, 25000u);
    EXPECT_EQ(DecodedText(d), ExpectedHfeText(disk, d.cylinders, d.sides));
  }
}

}  // namespace
}  // namespace td0
