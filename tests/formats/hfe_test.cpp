/*
 * Checks the HFE writer and reader, from the track encoder's single cells up to whole disks. The
 * writer's tests build a Teledisk image, read it into a DiskImage, pass it to WriteHfe and compare
 * the separate decoder's text with what the model says should be there. The reader's tests either
 * send a disk through WriteHfe and ReadHfe and compare the models, or lay out a file from encoded
 * cells with HfeFile, which allows bit shifts, cut tracks and blank sides. Most also compare the
 * list of reported losses, whose entries name tracks and sectors by their index in the disk.
 */
#include "formats/hfe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "formats/imd.h"
#include "formats/system34.h"
#include "stream/byte_order.h"
#include "teledisk/crc16.h"
#include "teledisk/image_writer.h"
#include "tests/formats/hfe_decoder.h"
#include "tests/formats/model_text.h"
#include "tests/support/disk_records.h"
#include "tests/support/image_builder.h"

namespace td0 {
namespace {

using formats::CellEncoding;
using formats::HfeError;
using formats::Loss;
using formats::LossEntry;
using formats::ReadHfe;
using formats::TrackSector;
using formats::WriteHfe;
using test::ModelText;
using test::ModelView;
using test::Bytes;
using test::DecodedText;
using test::ExpectedHfeText;
using test::Fill;
using test::HeaderFields;
using test::ImageBuilder;
using test::Ramp;

TEST(Crc16Ccitt, IsTheControllersCrc) {
  const std::string check = "123456789";
  // 29B1 is the published check value of this CRC (polynomial 1021, start FFFF, no reflection) for
  // these nine digits, so a wrong start value or bit order shows at once.
  EXPECT_EQ(formats::Crc16Ccitt({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0x29B1);
  const std::uint8_t a1[] = {0xA1, 0xA1, 0xA1};
  EXPECT_EQ(formats::Crc16Ccitt(a1), 0xCDB4) << "three A1 sync bytes, as every MFM field starts";
}

TEST(System34, CellsAreMfmAndFmAsADriveSeesThem) {
  using formats::CellEncoding;
  // MFM: gap bytes 4E are the cells 1001 0010 0101 0100, packed first cell
  // lowest: 49 2A. The sync A1 with its missing clock is 4489: 22 91.
  const std::vector<std::uint8_t> mfm = formats::EncodeTrack(CellEncoding::kMfm, false, {}, 400);
  // A track byte takes 16 cells, so two packed bytes: track byte n starts at packed byte 2n. Gap
  // 4a's 80 bytes put the sync at 160, and 12 bytes of sync put the index mark at 2 * 92 = 184.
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
  // Without a data field the sector is just an ID, so the sync words checked below belong to that
  // ID.
  sector.data_field = false;
  const std::vector<std::uint8_t> with_id = formats::EncodeTrack(CellEncoding::kMfm, false, {&sector, 1}, 800);
  // Gap 4a, sync, index mark, gap 1 and the sector's sync: 158 bytes, then A1 A1 A1.
  for (std::size_t i = 0; i < 3; ++i) {
    // 2 * 158 = 316 is the packed offset of the first A1, and each A1 takes two bytes.
    EXPECT_EQ(with_id[316 + 2 * i], 0x22);
    EXPECT_EQ(with_id[317 + 2 * i], 0x91);
  }
  // FM: gap FF is all ones; sync 00 has clocks alone (cells 1010...: 55);
  // doubled, every cell is followed by a 0 (cells 10 00 10 00...: 11).
  const std::vector<std::uint8_t> fm = formats::EncodeTrack(CellEncoding::kFm, false, {}, 200);
  EXPECT_EQ(fm[0], 0xFF);
  // FM's gap before the sync is 40 bytes, so the sync starts at packed byte 80. Doubling makes it
  // four packed bytes per track byte, which moves the sync to 160 in the track below.
  EXPECT_EQ(fm[80], 0x55);
  const std::vector<std::uint8_t> doubled = formats::EncodeTrack(CellEncoding::kFm, true, {}, 400);
  EXPECT_EQ(doubled[0], 0x55);
  EXPECT_EQ(doubled[160], 0x11);
}

// A data field alone after an ID alone starts further from that ID than a
// controller looks for its data mark (43 bytes in MFM, 30 in FM), so that
// no drive reads the one as the other's data; even with the smallest gap 3.
TEST(System34, ADataFieldAloneStartsPastTheWindowOfAnIdAloneBeforeIt) {
  const Bytes data = Ramp(128, 1);
  // The first entry is an ID without data and the second is data without an ID, the pair that a
  // drive could mistake for one sector.
  const std::vector<TrackSector> sectors = {{.sector = 1, .data_field = false, .data = {}},
                                            {.id_field = false, .data = data}};
  struct Case {
    CellEncoding encoding;
    std::size_t id_end;      // the byte after the ID's CRC: gap 4a, sync, index mark, gap 1, sync, ID field
    std::size_t mark_bytes;  // the data mark's bytes (MFM: A1 A1 A1 FB)
    std::size_t window;
  };
  // The ID ends at byte 168 in MFM and at byte 86 in FM. The data mark must therefore start at
  // byte 212 or later in MFM, and at 117 or later in FM.
  const Case cases[] = {{CellEncoding::kMfm, 80 + 12 + 4 + 50 + 12 + 4 + 4 + 2, 4, 43},
                        {CellEncoding::kFm, 40 + 6 + 1 + 26 + 6 + 1 + 4 + 2, 1, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding == CellEncoding::kMfm ? "MFM" : "FM");
    const formats::FoundTrack track = formats::DecodeTrack(formats::EncodeTrack(c.encoding, false, sectors, 0),
                                                           c.encoding, false);
    ASSERT_EQ(track.sectors.size(), 2u);
    EXPECT_FALSE(track.sectors[0].data_field);
    ASSERT_TRUE(track.sectors[1].data_field && !track.sectors[1].id_field);
    // 16 cells a data byte, clock and data for each bit.
    const std::size_t mark = track.sectors[1].data_cell / 16 - c.mark_bytes;
    EXPECT_GT(mark - c.id_end, c.window);
  }
}

TEST(ChooseHfeTiming, FollowsTheDataRateDriveTypeAndDensity) {
  struct Case {
    std::uint8_t rate, drive, side;
    unsigned bit_rate, rpm;
    bool all_fm, doubled;
    std::size_t track_bytes;
  };
  // A track is one rotation of cells, two to a bit: 250 kbps at 300 rpm is 50000 bits in 0.2 s, so
  // 100000 cells or 12500 bytes. At 500 kbps and 360 rpm the same sum gives 20833 and a fraction,
  // and 20832 is expected.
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
    // The track has no sectors, so the timing rests on the header and on the side byte, whose 0x80
    // marks the track as FM.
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
  // The tracks are numbered in the order they are added here, from 0 to 3, and the losses expected
  // of this image use those numbers and each sector's index within its track. Adding or moving a
  // track or sector means changing those expectations too.
  HeaderFields header;
  header.sides = 2;
  ImageBuilder b(test::Checks::kComputed);
  b.Header(header);
  // Side byte 0x80 makes this one track FM, while the rest of the disk is MFM.
  b.Track(4, 0, 0x80)
      .Sector(0, 0, 1, 0).RawBlock(Ramp(128))
      .Sector(0, 0, 2, 0, 0x02).RawBlock(Ramp(128, 9))
      .Sector(0, 0, 3, 0, 0x04).RepeatBlock(64, 0xE5, 0xE5)
      .Sector(0, 0, 4, 0, 0x20);
  b.Track(1, 0, 1).Sector(0, 1, 1, 1).RawBlock(Ramp(256, 2));
  // The first two sectors share the ID 1/0/5. The one with flag 0x40 has no ID on the disk, so its
  // 7/1/3 can't be written; the one with 0x10 is reported as a loss as well.
  b.Track(8, 1, 0)
      .Sector(1, 0, 5, 1, 0x01).RawBlock(Ramp(256, 1))
      .Sector(1, 0, 5, 1, 0x02).RepeatBlock(128, 0xE5, 0xE5)
      .Sector(1, 0, 1, 2, 0x06).RawBlock(Ramp(512, 3))
      .Sector(1, 0, 9, 0, 0x10)
      .Sector(1, 0, 8, 2, 0x20)
      .Sector(7, 1, 3, 3, 0x40).RawBlock(Ramp(1024, 4))
      .Sector(1, 0, 200, 9, 0x00)
      .Sector(0xFF, 0xFE, 0xF5, 2).RawBlock(Fill(512, 0x00));
  // This is cylinder 3 and no track names cylinder 2, which leaves an empty place for the writer
  // to fill. The first sector has a deleted mark flag but no data to carry it.
  b.Track(2, 3, 1).Sector(3, 1, 1, 0, 0x24).Sector(3, 1, 2, 0).RawBlock(Fill(128, 0x4E));
  return b.EndMarker().Build();
}

TEST(WriteHfe, EveryFlagAndBothDensitiesDecodeAsRecorded) {
  const DiskImage disk = ReadDiskImage(MixedImage());
  ASSERT_TRUE(disk.loads);
  const formats::FormatOutput out = WriteHfe(disk);
  const test::DecodedHfe d = test::DecodeHfe(out.bytes);
  ASSERT_EQ(d.error, "");
  // Cylinders are counted up to the highest one used, so the empty cylinder 2 is among them.
  EXPECT_EQ(d.cylinders, 4u);
  EXPECT_EQ(d.sides, 2u);
  EXPECT_EQ(d.encoding, 0u) << "MFM, track 0 side 0 FM on its own";
  // The first pair gives side 0 of cylinder 0 its own encoding, FM (2). The FF in the second pair
  // leaves side 1 with the header's.
  EXPECT_EQ(d.track0, (std::array<std::uint8_t, 4>{0x00, 2, 0xFF, 0}));
  EXPECT_EQ(d.bit_rate, 250u);
  EXPECT_EQ(d.rpm, 300u);
  EXPECT_EQ(d.interface_mode, 7u);
  // The length field counts both sides: 2 * 12500.
  for (const unsigned length : d.lengths) EXPECT_EQ(length, 25000u);
  EXPECT_EQ(DecodedText(d), ExpectedHfeText(disk, 4, 2));
  EXPECT_TRUE(d.tracks[0][0].halved) << "the FM track among MFM ones takes two cells per FM cell";
  EXPECT_FALSE(d.tracks[1][0].halved);
  // Each entry gives the kind, the track's index, the sector's index in it and a detail, here the
  // sector number. {2, 5, 3} is the sixth sector of the third track, the one recorded as sector 3
  // without an ID.
  EXPECT_EQ(test::LossText(out.losses),
            test::LossText({{Loss::kDuplicateMark, 2, 0, 5},
                            {Loss::kSkippedMark, 2, 3, 9},
                            {Loss::kIdOfDataWithoutId, 2, 5, 3},
                            {Loss::kMarkWithoutData, 3, 0, 1}}));
  EXPECT_EQ(out.tracks, 4u);
  // 4 + 1 + 8 + 2 sectors; those with a reported loss are counted too.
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
    // Sector 7 has a deleted data mark, so the FM path is checked with both kinds of data mark.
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
  // With FF in both pairs cylinder 0 has no encoding of its own, and the header's FM holds for the
  // whole disk.
  EXPECT_EQ(d.track0, (std::array<std::uint8_t, 4>{0xFF, 2, 0xFF, 2}));
  // A rotation at 250 kbps and 360 rpm is 41667 bits, or 5208 bytes, and with clocks 10416 packed
  // bytes a side. The field counts two sides even though the disk has one.
  EXPECT_EQ(d.lengths, (std::vector<unsigned>{2 * 10416, 2 * 10416}));
  EXPECT_EQ(DecodedText(d), ExpectedHfeText(disk, 2, 1));
  // The whole disk is FM, so its cells are written at their own rate and the decoder finds the
  // marks without skipping every second cell.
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
  // The indexes follow the order the tracks were added in: 0 is the long track, 2 the one past the
  // limit, 4 the repeat and 5 the one on head 2. The last number is the track's length in bytes
  // for the first entry and the head for the last.
  EXPECT_EQ(test::LossText(out.losses),
            test::LossText({{Loss::kTrackTooLong, 0, formats::kWholeTrack, 7712},
                            {Loss::kTrackTooLarge, 2},
                            {Loss::kTrackRepeated, 4},
                            {Loss::kTrackPlace, 5, formats::kWholeTrack, 2}}));
  const test::DecodedHfe d = test::DecodeHfe(out.bytes);
  ASSERT_EQ(d.error, "");
  // The long track sets the length of its whole cylinder: 7712 bytes are 15424 packed, for each of
  // two sides. Cylinder 1 returns to a normal rotation because its oversized track isn't written.
  EXPECT_EQ(d.lengths, (std::vector<unsigned>{2 * 15424, 25000}));
  // ExpectedHfeText knows nothing of the size limit and would list the oversized track, so its
  // line is replaced. The repeat and the head 2 track need no such change: it takes the first
  // track of a place and stops at two sides.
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
    // A real image loses no more than the ID bytes its sectors without an ID store.
    for (const LossEntry& e : out.losses) EXPECT_EQ(e.what, Loss::kIdOfDataWithoutId) << test::LossText({e});
    const test::DecodedHfe d = test::DecodeHfe(out.bytes);
    ASSERT_EQ(d.error, "");
    // These values hold for disks recorded at 250 kbps and 300 rpm. A source at another rate, or
    // with a track longer than 12500 bytes a side, would fail here even if it were written
    // correctly.
    EXPECT_EQ(d.bit_rate, 250u);
    EXPECT_EQ(d.rpm, 300u);
    for (const unsigned length : d.lengths) EXPECT_EQ(length, 25000u);
    EXPECT_EQ(DecodedText(d), ExpectedHfeText(disk, d.cylinders, d.sides));
  }
}


// What WriteHfe keeps of `disk` beyond what the view shows: no comment (a
// field an HFE does not carry), the tracks it reports left out gone, the
// rest in place order.
DiskImage AsWritten(DiskImage disk, const formats::Losses& losses) {
  // `losses` must come from writing this same disk, because its track numbers are indexes into
  // disk.tracks before anything is removed.
  disk.comment.reset();
  std::vector<bool> gone(disk.tracks.size());
  for (const LossEntry& e : losses) {
    // A track reported as too long isn't in this list: it is still written, on a longer cylinder,
    // and must come back.
    const bool left_out = e.what == Loss::kTrackTooLarge || e.what == Loss::kTrackRepeated || e.what == Loss::kTrackPlace;
    if (left_out) gone[e.track] = true;
  }
  std::vector<TrackInfo> kept;
  for (std::size_t t = 0; t < disk.tracks.size(); ++t) {
    if (!gone[t]) kept.push_back(disk.tracks[t]);
  }
  // Orders by cylinder and then head, the order in which an HFE stores its sides. The sort has to
  // come after the filter, since the indexes in `gone` refer to the original order.
  std::stable_sort(kept.begin(), kept.end(), [](const TrackInfo& a, const TrackInfo& b) {
    return std::pair(a.cylinder, a.head()) < std::pair(b.cylinder, b.head());
  });
  disk.tracks = std::move(kept);
  return disk;
}

Bytes FmDiskImage() {
  HeaderFields header;
  header.data_rate = 0x82;
  header.drive_type = 2;
  ImageBuilder b(test::Checks::kComputed);
  b.Header(header);
  // The same layout as the single density writer test, with three cylinders: 26 sectors of 128
  // bytes each, sector 7 with a deleted mark.
  for (std::uint8_t c = 0; c < 3; ++c) {
    b.Track(26, c, 0);
    for (std::uint8_t r = 1; r <= 26; ++r) b.Sector(c, 0, r, 0, r == 7 ? 0x04 : 0).RawBlock(Ramp(128, r));
  }
  return b.EndMarker().Build();
}

Bytes LongTracksImage() {
  HeaderFields header;
  header.sides = 2;
  ImageBuilder b(test::Checks::kComputed);
  b.Header(header);
  // Thirteen sectors of 512 bytes outgrow a normal rotation, and sector 5 is also flagged with a
  // bad CRC, so the flag has to survive on a lengthened track.
  b.Track(13, 0, 0);
  for (std::uint8_t r = 1; r <= 13; ++r) b.Sector(0, 0, r, 2, r == 5 ? 0x02 : 0).RawBlock(Ramp(512, r));
  // Cylinder 1's one track is too large to write, so the file has a cylinder with nothing on
  // either side between two used ones.
  b.Track(2, 1, 0).Sector(1, 0, 1, 7).RawBlock(Ramp(16384)).Sector(1, 0, 2, 7).RawBlock(Ramp(16384, 1));
  b.Track(1, 0, 1).Sector(0, 1, 1, 2).RawBlock(Ramp(512, 7));
  // 8192 bytes of data on a side that normally holds 6250 lengthen cylinder 2 as well. The track
  // after it names the same place and is expected to be left out.
  b.Track(1, 2, 1).Sector(2, 1, 1, 6).RawBlock(Ramp(8192, 2));
  b.Track(1, 2, 1).Sector(2, 1, 1, 2).RawBlock(Ramp(512, 3));  // the same place again
  return b.EndMarker().Build();
}

TEST(ReadHfe, WhatTheWriterWritesReadsBack) {
  std::vector<test::NamedImage> sources = {{"mixed", MixedImage()}, {"fm", FmDiskImage()}, {"long", LongTracksImage()}};
  for (test::NamedImage& real : test::SampleAndRealImages(std::string(TD0_SOURCE_DIR) + "/examples/sample.td0")) {
    sources.push_back(std::move(real));
  }
  for (const test::NamedImage& source : sources) {
    SCOPED_TRACE(source.name);
    const DiskImage disk = ReadDiskImage(source.image);
    ASSERT_TRUE(disk.loads);
    const formats::FormatOutput out = WriteHfe(disk);
    const formats::ReadResult back = ReadHfe(out.bytes);
    ASSERT_TRUE(back.ok()) << back.failure->code << " at " << back.failure->offset;
    // Whatever the writer had to drop was reported by it; reading the file it produced must add no
    // losses.
    EXPECT_EQ(test::LossText(back.losses), "");
    // The original is first reduced to what the writer kept, and both are shown in the view
    // limited to what an HFE can hold. Otherwise the comment and the dropped tracks would make
    // them differ.
    EXPECT_EQ(ModelText(back.disk, ModelView::kAsHfeKeepsIt),
              ModelText(AsWritten(disk, out.losses), ModelView::kAsHfeKeepsIt));
    // The header has no place for these three fields, so the reader must say they are not recorded
    // instead of passing its values off as read.
    EXPECT_EQ(back.not_recorded, formats::kFieldDriveType | formats::kFieldStepping | formats::kFieldDosAllocation);
    EXPECT_FALSE(back.disk.comment);
    // Written and read again, the same disk.
    const formats::ReadResult again = ReadHfe(WriteHfe(back.disk).bytes);
    ASSERT_TRUE(again.ok());
    // The second trip is compared in the full view. The first has already removed what an HFE
    // can't hold, so nothing more may change.
    EXPECT_EQ(ModelText(again.disk), ModelText(back.disk));
    // The model that was read must also be good enough to be written as a Teledisk image and
    // loaded again.
    const DiskImage td0 = ReadDiskImage(TelediskImageBytes(back.disk, {}));
    EXPECT_TRUE(td0.loads);
  }
}

// An HFE of one side per cylinder with these cells, its header as given.
Bytes HfeFile(const std::vector<std::vector<std::uint8_t>>& cylinders, std::uint8_t encoding,
              std::uint16_t bit_rate = 250, std::uint16_t rpm = 300) {
  // The file starts with two blocks of 512 bytes, the header and the track list. At four bytes an
  // entry the list has room for 128 cylinders; more would run into the first cylinder's cells.
  Bytes f(1024, 0xFF);
  const std::string signature = "HXCPICFE";
  std::copy(signature.begin(), signature.end(), f.begin());
  f[0x08] = 0;
  f[0x09] = static_cast<std::uint8_t>(cylinders.size());
  f[0x0A] = 1;
  f[0x0B] = encoding;
  PutLe16(f.data() + 0x0C, bit_rate);
  PutLe16(f.data() + 0x0E, rpm);
  // The track list's place, in units of 512 bytes.
  PutLe16(f.data() + 0x12, 1);
  for (std::size_t c = 0; c < cylinders.size(); ++c) {
    const std::vector<std::uint8_t>& cells = cylinders[c];
    // The current end of the file is where this cylinder will start, so the entry must be written
    // before its blocks are appended. The size stays a multiple of 512, so the division is exact.
    PutLe16(f.data() + 512 + 4 * c, static_cast<std::uint16_t>(f.size() / 512));
    // The length counts both sides, hence the doubling. As a 16-bit field it allows at most 32767
    // bytes of cells a side.
    PutLe16(f.data() + 512 + 4 * c + 2, static_cast<std::uint16_t>(2 * cells.size()));
    // The cells fill the first half of each block. The second half, side 1's, stays FF, as does
    // the rest of a last block that isn't full.
    for (std::size_t i = 0; i < cells.size(); i += 256) {
      Bytes block(512, 0xFF);
      std::copy(cells.begin() + static_cast<std::ptrdiff_t>(i),
                cells.begin() + static_cast<std::ptrdiff_t>(std::min(cells.size(), i + 256)), block.begin());
      f.insert(f.end(), block.begin(), block.end());
    }
  }
  return f;
}

// The cells `shift` cells later, zeros first, as long as before.
std::vector<std::uint8_t> Later(const std::vector<std::uint8_t>& cells, std::size_t shift) {
  // Cell i is bit i % 8 of byte i / 8. With a shift of 3, cell 6 of the first byte becomes cell 9,
  // which is bit 1 of the second byte. Cells pushed past the end are dropped.
  std::vector<std::uint8_t> out(cells.size());
  for (std::size_t i = 0; i + shift < 8 * cells.size(); ++i) {
    const std::size_t to = i + shift;
    if ((cells[i / 8] >> (i % 8)) & 1) out[to / 8] = static_cast<std::uint8_t>(out[to / 8] | (1u << (to % 8)));
  }
  return out;
}

std::string Digest(std::span<const std::uint8_t> data) {
  std::ostringstream s;
  s << std::hex << Crc16Via(Crc16Path::kTable, data) << std::dec << "(" << data.size() << ")";
  return s.str();
}

// Each sector of the track: its ID, size code and flags, and its data's digest.
std::string SectorsText(const DiskImage& disk, const TrackInfo& track) {
  std::ostringstream s;
  for (const SectorInfo& sector : track.sectors) {
    // The flags are printed in hex and the stream is then set back to decimal, or the next
    // sector's ID would come out in hex.
    s << int(sector.id_cylinder) << "/" << int(sector.id_side) << "/" << int(sector.id_sector) << ":"
      << int(sector.size_code) << " f" << std::hex << int(sector.flags) << std::dec;
    if (sector.has_data) s << " #" << Digest(disk.Data(sector));
    s << "; ";
  }
  return s.str();
}

TEST(ReadHfe, EachFieldAsTheCellsHaveItAtAnyBitPhase) {
  const Bytes a = Ramp(128, 1), b = Ramp(128, 2), c = Ramp(256, 3), d = Fill(128, 0xE5), f = Ramp(256, 5);
  const Bytes g = Ramp(512, 6);
  std::vector<TrackSector> sectors(7);
  sectors[0] = {.cylinder = 1, .head = 0, .sector = 1, .size_code = 0, .data = a};
  // A bad ID CRC is expected back as flag 2, the same flag as for a bad data CRC in the next
  // sector.
  sectors[1] = {.cylinder = 1, .head = 0, .sector = 2, .size_code = 0, .bad_id_crc = true, .data = b};
  sectors[2] = {.cylinder = 1, .head = 0, .sector = 3, .size_code = 1, .bad_crc = true, .data = c};
  sectors[3] = {.cylinder = 1, .head = 0, .sector = 4, .size_code = 0, .deleted = true, .data = d};
  sectors[4] = {.cylinder = 1, .head = 0, .sector = 5, .size_code = 2, .data_field = false, .data = {}};
  // The ID values 9/9/9 never reach the track, since the ID field is left out. The reader is
  // expected to give 1/0/0 instead, from the track's place, with size code 1 for the 256 bytes and
  // flag 40.
  sectors[5] = {.cylinder = 9, .head = 9, .sector = 9, .size_code = 1, .id_field = false, .data = f};
  sectors[6] = {.cylinder = 1, .head = 0, .sector = 0xF7, .size_code = 2, .data = g};
  const std::string want = "1/0/1:0 f0 #" + Digest(a) + "; 1/0/2:0 f2 #" + Digest(b) +
                           "; 1/0/3:1 f2 #" + Digest(c) + "; 1/0/4:0 f4 #" + Digest(d) +
                           "; 1/0/5:2 f20; 1/0/0:1 f40 #" + Digest(f) + "; 1/0/247:2 f0 #" +
                           Digest(g) + "; ";
  struct Form {
    const char* what;
    CellEncoding encoding;
    bool doubled;
    std::uint8_t header_encoding;  // MFM's for doubled FM: found when MFM finds nothing
    std::size_t bytes;
    std::uint8_t side;
  };
  const Form forms[] = {{"MFM", CellEncoding::kMfm, false, 0, 12500, 0x00},
                        {"FM", CellEncoding::kFm, false, 2, 6250, 0x80},
                        {"doubled FM", CellEncoding::kFm, true, 0, 12500, 0x80}};
  for (const Form& form : forms) {
    // Cylinder 0 gets an empty track so that the sectors under test lie on cylinder 1. The ID made
    // up for the data without one then has to show the real cylinder, not a zero.
    const std::vector<std::uint8_t> track0 = formats::EncodeTrack(form.encoding, form.doubled, {}, form.bytes);
    const std::vector<std::uint8_t> cells = formats::EncodeTrack(form.encoding, form.doubled, sectors, form.bytes);
    // Eight shifts cover each position a mark can have within a packed byte. A search that
    // compared whole bytes would pass at shift 0 and fail at the others.
    for (std::size_t shift = 0; shift < 8; ++shift) {
      SCOPED_TRACE(std::string(form.what) + " shifted " + std::to_string(shift));
      const formats::ReadResult r = ReadHfe(HfeFile({track0, Later(cells, shift)}, form.header_encoding));
      ASSERT_TRUE(r.ok());
      EXPECT_TRUE(r.losses.empty()) << test::LossText(r.losses);
      ASSERT_EQ(r.disk.tracks.size(), 2u);
      EXPECT_EQ(r.disk.tracks[1].cylinder, 1);
      // Doubled FM is expected to come back as an FM track (0x80) although the header says MFM.
      EXPECT_EQ(r.disk.tracks[1].side, form.side);
      EXPECT_EQ(SectorsText(r.disk, r.disk.tracks[1]), want);
    }
  }
}

TEST(ReadHfe, PlacesWithoutSectorsAreEmptyTracksUpToTheLastWithAMark) {
  const Bytes data = Ramp(512);
  std::vector<TrackSector> one(1);
  one[0] = {.size_code = 2, .data = data};
  const auto track = formats::EncodeTrack(CellEncoding::kMfm, false, one, 12500);
  const auto formatted = formats::EncodeTrack(CellEncoding::kMfm, false, {}, 12500);
  const auto blank = formats::EncodeBlankTrack(CellEncoding::kMfm, false, 12500);
  // Cylinder 1 is blank but has used ones after it, so it is kept as an empty track. Cylinder 3
  // has an index mark and no sectors, which still counts as formatted, and the two blank ones
  // after it are dropped.
  const formats::ReadResult r = ReadHfe(HfeFile({track, blank, track, formatted, blank, blank}, 0));
  ASSERT_TRUE(r.ok());
  std::string places;
  for (const TrackInfo& t : r.disk.tracks) places += std::to_string(t.cylinder) + ":" + std::to_string(t.sectors.size()) + " ";
  EXPECT_EQ(places, "0:1 1:0 2:1 3:0 ") << "filler after the index mark of cylinder 3 is left out";
  // With no mark on the whole disk there is no last used cylinder, and the list of tracks is
  // empty.
  EXPECT_TRUE(ReadHfe(HfeFile({blank}, 0)).disk.tracks.empty());
}

TEST(ReadHfe, RateDriveTypeAndDensityComeFromTheHeaderAndTheCells) {
  struct Case {
    std::uint8_t rate, drive, side, cylinder;
    std::uint8_t want_rate, want_drive;
  };
  // The last two columns are what the reader should work out, and they differ from the input where
  // an HFE can't tell: rate 0x01 on drive 2 is written at 250 kbps and 300 rpm and so reads back
  // as rate 0x00 on drive 1.
  const Case cases[] = {
      {0x00, 1, 0x00, 2, 0x00, 1},   // 250 kbps at 300 rpm
      {0x01, 2, 0x00, 2, 0x00, 1},   // 300 kbps: written as 250 at 300 rpm
      {0x00, 3, 0x00, 45, 0x00, 3},  // past 44 cylinders: 3.5"
      {0x02, 2, 0x00, 45, 0x02, 2},  // 360 rpm: 5.25" 1.2M
      {0x02, 4, 0x00, 45, 0x02, 4},  // 300 rpm
      {0x00, 1, 0x80, 2, 0x80, 1},   // FM by the track: FM at half the rate
      {0x82, 2, 0x00, 45, 0x82, 2},  // 8" single density at 360 rpm
      {0x82, 5, 0x00, 45, 0x82, 4},  // ... at 300 rpm
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.rate));
    HeaderFields header;
    header.data_rate = c.rate;
    header.drive_type = c.drive;
    const Bytes image = ImageBuilder(test::Checks::kComputed)
                            .Header(header)
                            .Track(1, c.cylinder, c.side)
                            .Sector(c.cylinder, 0, 1, 1)
                            .RawBlock(Ramp(256))
                            .EndMarker()
                            .Build();
    const formats::ReadResult r = ReadHfe(WriteHfe(ReadDiskImage(image)).bytes);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(int(r.disk.header.fields.data_rate), int(c.want_rate));
    EXPECT_EQ(int(r.disk.header.fields.drive_type), int(c.want_drive));
    // The head stepping isn't stored in an HFE, so it reads as zero whatever the source had.
    EXPECT_EQ(r.disk.header.stepping(), 0);
    // The image has a single track, at c.cylinder. The places before it come back as empty tracks,
    // so cylinder 45 gives 46.
    ASSERT_EQ(r.disk.tracks.size(), c.cylinder + 1u);
    // A disk that is FM throughout shows it both in the header's rate and on each track's side
    // byte.
    EXPECT_EQ(r.disk.tracks.back().side, (c.want_rate & 0x80) != 0 ? 0x80 : 0x00);
  }
  // An MFM disk with an FM track: FM by the track alone.
  const formats::ReadResult mixed = ReadHfe(WriteHfe(ReadDiskImage(MixedImage())).bytes);
  ASSERT_TRUE(mixed.ok());
  // One FM track among MFM ones must not set the header's FM bit; it shows on that track's side
  // byte alone.
  EXPECT_EQ(mixed.disk.header.fields.data_rate, 0x00);
  EXPECT_EQ(mixed.disk.tracks[0].side, 0x80);
  EXPECT_EQ(mixed.disk.tracks[1].side, 0x01);
}

TEST(ReadHfe, SizesNoIdGivesAreFoundOrGuessedAndNamed) {
  // Data alone with a bad CRC: sized by the room before the next mark
  // (256 bytes, gap 3 and sync after it: 512 does not fit); an ID naming
  // size code 9 with data: sized by the CRC; data the track's end cuts.
  const Bytes a = Ramp(256), b = Ramp(128, 1), c = Ramp(1024, 2);
  std::vector<TrackSector> sectors(3);
  // With neither an ID nor a matching CRC there is nothing sure to take the size from, so the
  // expected result is a guess that is reported as such.
  sectors[0] = {.id_field = false, .bad_crc = true, .data = a};
  sectors[1] = {.sector = 2, .size_code = 9, .data = b};
  sectors[2] = {.sector = 3, .size_code = 3, .data = c};
  std::vector<std::uint8_t> cells = formats::EncodeTrack(CellEncoding::kMfm, false, sectors, 3500);
  // 200 packed bytes are 100 track bytes: 18 of gap 3, 2 of CRC and 80 of data, which leaves 1024
  // - 80 = 944 bytes of the last sector.
  cells.resize(cells.size() - 200);  // gap 3 (18 bytes), the CRC and 80 bytes of data cut off
  const formats::ReadResult r = ReadHfe(HfeFile({cells}, 0));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.disk.tracks.size(), 1u);
  Bytes cut(c.begin(), c.end() - 80);
  // The missing end is expected as zeros up to the size the ID names, with the bad CRC flag set.
  cut.resize(1024, 0x00);
  // Flags 42 are 40 for no ID and 2 for a bad CRC. The second sector's size code 9 is replaced by
  // 0, the code for the 128 bytes its CRC confirms.
  EXPECT_EQ(SectorsText(r.disk, r.disk.tracks[0]), "0/0/0:1 f42 #" + Digest(a) + "; 0/0/2:0 f0 #" +
                                                       Digest(b) + "; 0/0/3:3 f2 #" + Digest(cut) +
                                                       "; ");
  // The detail differs by kind: the size code that was guessed (1), the code the ID named (9) and
  // the number of data bytes still there (944).
  EXPECT_EQ(test::LossText(r.losses), test::LossText({{Loss::kDataSizeGuessed, 0, 0, 1},
                                                      {Loss::kIdSizeCode, 0, 1, 9},
                                                      {Loss::kDataCutShort, 0, 2, 944}}));
}

TEST(ReadHfe, BadInputGivesItsErrorAndWhere) {
  HeaderFields header;
  const Bytes image = ImageBuilder(test::Checks::kComputed)
                          .Header(header)
                          .Track(1, 0, 0)
                          .Sector(0, 0, 1, 1)
                          .RawBlock(Ramp(256))
                          .EndMarker()
                          .Build();
  const Bytes good = WriteHfe(ReadDiskImage(image)).bytes;
  ASSERT_TRUE(ReadHfe(good).ok());
  // Returns a changed copy, so each case starts from the same good file. The bytes overwrite what
  // is at `at` and don't lengthen the file.
  auto with = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    Bytes f = good;
    std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
    return f;
  };
  auto first = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)); };
  struct Case {
    const char* what;
    Bytes file;
    HfeError error;
    std::size_t offset, track;
  };
  constexpr std::size_t kNone = formats::kNoPlace;
  // The expected offset is that of the field at fault. The shortened list holds 10 bytes, so with
  // three cylinders the third entry, at 512 + 8, is cut in half. The block numbers 0x0100 and
  // 0x00FF stand for bytes 131072 and 130560, beyond the end of this one-cylinder file.
  const Case cases[] = {
      {"empty", {}, HfeError::kSignature, 0, kNone},
      {"another signature", with(7, {'X'}), HfeError::kSignature, 0, kNone},
      {"version 3", with(0, {'H', 'X', 'C', 'H', 'F', 'E', 'V', '3'}), HfeError::kVersion3, 0, kNone},
      {"header cut short", first(0x19), HfeError::kHeaderCutShort, 0, kNone},
      {"no sides", with(0x0A, {0}), HfeError::kBadSides, 0x0A, kNone},
      {"three sides", with(0x0A, {3}), HfeError::kBadSides, 0x0A, kNone},
      {"track list past the end", with(0x12, {0x00, 0x01}), HfeError::kTrackListPastEnd, 0x12, kNone},
      {"track list cut short", [&] { Bytes f = first(512 + 10); f[0x09] = 3; return f; }(),
       HfeError::kTrackListCutShort, 512 + 8, 2},
      {"track past the end", with(512, {0xFF, 0x00}), HfeError::kTrackPastEnd, 512, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const formats::ReadResult r = ReadHfe(c.file);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure->code, static_cast<int>(c.error));
    EXPECT_EQ(r.failure->offset, c.offset);
    EXPECT_EQ(r.failure->track, c.track);
    // A refused file must not leave part of its tracks in the result.
    EXPECT_TRUE(r.disk.tracks.empty());
  }
  // A file that ends inside a cylinder's cells is read as far as they go,
  // and says where it ends.
  for (const Bytes& cut : {with(514, {0x00, 0x70}), first(good.size() - 512)}) {
    // The first file claims 0x7000 = 28672 bytes for the cylinder, more than the 25000 it has; the
    // second loses its last block. Both are accepted, with the salvage note giving the file's size
    // as the place where the data stops.
    const formats::ReadResult r = ReadHfe(cut);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.disk.salvage.has_value());
    EXPECT_EQ(r.disk.salvage->offset, cut.size());
    EXPECT_EQ(r.disk.salvage->cause, Salvage::Cause::kCutShort);
  }
  EXPECT_EQ(formats::IdentifyHfe(good), formats::Confidence::kSignature);
  // Version 3 is recognised by its signature even though ReadHfe refuses it, so the user can get
  // the specific error.
  EXPECT_EQ(formats::IdentifyHfe(with(0, {'H', 'X', 'C', 'H', 'F', 'E', 'V', '3'})), formats::Confidence::kSignature);
  // Seven bytes are one short of the eight-byte signature, and must not be taken for a match or
  // read past.
  EXPECT_EQ(formats::IdentifyHfe(first(7)), formats::Confidence::kNone);
  EXPECT_EQ(formats::IdentifyHfe(image), formats::Confidence::kNone);
}

TEST(ReadHfe, DataPastTheLoadsLimitIsRefused) {
  // Sectors of one byte whose IDs say 16384: each reads 16 KiB of the track
  // on, about 3.6 MiB a track of 32000 bytes of cells.
  const Bytes one = {0xE5};
  std::vector<TrackSector> sectors(220);
  for (std::size_t i = 0; i < sectors.size(); ++i) {
    // Size code 7 stands for 128 << 7 = 16384 bytes, while the field itself holds one. The fields
    // the reader takes therefore overlap, and the same cells are counted many times over.
    sectors[i] = {.sector = static_cast<std::uint8_t>(i), .size_code = 7, .data = one};
  }
  const std::vector<std::uint8_t> cells = formats::EncodeTrack(CellEncoding::kMfm, false, sectors, 32000);
  const formats::ReadResult r = ReadHfe(HfeFile(std::vector<std::vector<std::uint8_t>>(20, cells), 0));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.failure->code, static_cast<int>(HfeError::kTooLarge));
  // Counted in full, a track gives 220 * 16384 = 3604480 bytes. The 18 tracks numbered 0 to 17 are
  // accepted, and the one that goes over the limit is named. A change to the limit, the sector
  // count or the size code moves this number.
  EXPECT_EQ(r.failure->track, 18u);
}

}  // namespace
}  // namespace td0
