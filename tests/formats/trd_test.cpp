/*
 * Checks recognising, reading and writing of TRD images, the plain run of 256-byte TR-DOS sectors.
 * The inputs are images from the test disk builder, varied by cutting them short or changing one
 * byte of the system sector, and sector lists put together by hand for layouts a TRD cannot hold.
 * Tables of cases give the expected confidence, shape, losses or failure, and losses are compared
 * as text so that a mismatch can be read. The last tests send whole disks through Teledisk and
 * back, damage sectors in the model, and repeat the round trip on real images if there are any.
 */
#include "formats/trd.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "formats/disk_builder.h"
#include "formats/format.h"
#include "formats/trdos.h"
#include "tests/formats/model_text.h"
#include "tests/support/disk_records.h"
#include "tests/support/trdos_disk.h"

namespace td0 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using formats::Confidence;
using formats::FormatId;
using formats::Loss;
using formats::LossEntry;
using formats::TrdError;
using formats::kWholeDisk;
using formats::kWholeTrack;

// Works on its own copy, so one source disk can serve many cases. A size above the present one
// would add zero bytes instead of cutting.
Bytes Cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// The index is not checked: `at` must lie inside the image. As in Cut, the caller's image stays as
// it was.
Bytes WithByte(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}

// The disk's shape as "cylinders x sides", every track holding IDs 1..16.
std::string ShapeOf(const DiskImage& disk) {
  // Takes the highest cylinder and head plus one, so a gap in the tracks does not show and a disk
  // without tracks gives "0x0". The sector count is an EXPECT because an ASSERT cannot stand in a
  // function that returns a value.
  unsigned cylinders = 0, sides = 0;
  for (const TrackInfo& t : disk.tracks) {
    cylinders = std::max(cylinders, t.cylinder + 1u);
    sides = std::max(sides, static_cast<unsigned>(t.head()) + 1);
    EXPECT_EQ(t.sectors.size(), 16u);
  }
  return std::to_string(cylinders) + "x" + std::to_string(sides);
}

TEST(IdentifyTrd, TheSystemSectorAndSizeAgreeingIsContentTheSizeAloneLessThanRaw) {
  const Bytes disk = test::TrdosImage(test::EveryTypeFiles());
  // The files end on track 12 sector 5 (logical): cut there, TR-DOS tools save so.
  const std::size_t in_use = (std::size_t{disk[0x8E2]} * 16 + disk[0x8E1]) * 256;
  struct Case {
    const char* name;
    Bytes bytes;
    Confidence trd;
    FormatId told;  // what the catalogue says; kTeledisk for none
  };
  // The two cuts stand on either side of a boundary: at in_use the file holds all that the system
  // sector claims, and one sector less makes the claim false, so the content no longer counts.
  // 163840 bytes are 40 tracks of 4096, a TR-DOS size, but with no mark to support it the raw
  // format is told instead.
  const Case cases[] = {
      {"640K TR-DOS", disk, Confidence::kContent, FormatId::kTrd},
      {"40 x 1 TR-DOS", test::TrdosImage(test::EveryTypeFiles(), 0x19), Confidence::kContent, FormatId::kTrd},
      {"cut after the last sector in use", Cut(disk, in_use), Confidence::kContent, FormatId::kTrd},
      {"cut into the sectors in use", Cut(disk, in_use - 256), Confidence::kNone, FormatId::kTeledisk},
      {"no TR-DOS mark", WithByte(disk, 0x8E7, 0), Confidence::kSize, FormatId::kRaw},
      {"a disk type of 0x20", WithByte(disk, 0x8E3, 0x20), Confidence::kSize, FormatId::kRaw},
      {"160K of zeros", Bytes(163840, 0), Confidence::kSize, FormatId::kRaw},
      {"720K of zeros", Bytes(737280, 0), Confidence::kNone, FormatId::kRaw},
      {"a part sector", Bytes(1000, 0), Confidence::kNone, FormatId::kTeledisk},
      {"nothing", Bytes(), Confidence::kNone, FormatId::kTeledisk},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formats::IdentifyTrd(c.bytes), c.trd) << c.name;
    const formats::Format* told = formats::IdentifyFormat(c.bytes);
    // A null result, no format at all, is turned into kTeledisk so that one field can hold both
    // outcomes.
    EXPECT_EQ(told ? told->id : FormatId::kTeledisk, c.told) << c.name;
  }
}

TEST(ReadTrd, TheShapeIsTheDiskTypesWhereTheSizeFitsElseTheSizes) {
  const Bytes disk = test::TrdosImage(test::EveryTypeFiles());
  const Bytes single = test::TrdosImage(test::EveryTypeFiles(), 0x18);
  struct Case {
    const char* name;
    Bytes bytes;
    const char* shape;
    formats::Losses losses;
  };
  // The same size can give two shapes. 327680 bytes are 80 tracks: a two-sided type makes them
  // 40x2, a one-sided type 80x1. Without a mark two sides are taken, so 3 tracks become 2x2 with
  // the fourth track empty. 83 sectors are 5 tracks of 16 and 3 more, so a one-sided disk gets 6
  // tracks, the last with 13 sectors without data.
  const Case cases[] = {
      {"0x16 at its size", disk, "80x2", {}},
      {"0x18 at its size", single, "80x1", {}},
      {"0x19 at its size", test::TrdosImage({}, 0x19), "40x1", {}},
      {"0x16 in 40 x 2's size", Cut(disk, 327680), "40x2", {{Loss::kTrdosTypeSize, kWholeDisk, kWholeTrack, 0x16}}},
      {"0x19 in 327680 bytes: the type's one side", [] { Bytes b = test::TrdosImage({}, 0x19); b.resize(327680); return b; }(),
       "80x1", {{Loss::kTrdosTypeSize, kWholeDisk, kWholeTrack, 0x19}}},
      {"0x16 in 40 x 1's size", Cut(disk, 163840), "40x1", {{Loss::kTrdosTypeSize, kWholeDisk, kWholeTrack, 0x16}}},
      {"0x16 with 84 cylinders", [&] { Bytes b = disk; b.resize(84 * 8192, 0xE5); return b; }(), "84x2",
       {{Loss::kTrdosTypeSize, kWholeDisk, kWholeTrack, 0x16}}},
      {"no mark: 640K", WithByte(disk, 0x8E7, 0), "80x2", {{Loss::kTrdosNoDiskType}}},
      {"no mark: 3 tracks", Bytes(3 * 4096, 0), "2x2", {{Loss::kTrdosNoDiskType}}},
      {"0x19 cut to 83 sectors", Cut(test::TrdosImage({}, 0x19), 83 * 256), "6x1",
       {{Loss::kTrdosTypeSize, kWholeDisk, kWholeTrack, 0x19}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const formats::ReadResult r = formats::ReadTrd(c.bytes);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(ShapeOf(r.disk), c.shape);
    EXPECT_EQ(test::LossText(r.losses), test::LossText(c.losses));
    // Each sector at its place of the file, IDs C/H/1..16 of 256 bytes; past the file's end no data.
    std::size_t at = 0;
    // `at` is the place in the file and moves on by a sector even past its end, so the tracks must
    // come in file order: cylinder by cylinder, side 0 before side 1.
    for (const TrackInfo& t : r.disk.tracks) {
      for (const SectorInfo& s : t.sectors) {
        ASSERT_EQ(s.id_cylinder, t.cylinder);
        ASSERT_EQ(s.id_side, t.side);
        ASSERT_EQ(s.size_code, 1);
        ASSERT_EQ(s.id_sector, at / 256 % 16 + 1);
        // Testing the start alone is enough: a file that was read is a whole number of sectors, so
        // at + 256 cannot pass its end.
        if (at < c.bytes.size()) {
          ASSERT_TRUE(s.has_data);
          ASSERT_TRUE(std::equal(c.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                 c.bytes.begin() + static_cast<std::ptrdiff_t>(at + 256), r.disk.Data(s).begin()));
        } else {
          ASSERT_EQ(s.flags, kFlagIdWithoutData);
        }
        at += 256;
      }
    }
    // The loop looks at the sectors the disk has; this catches a disk that stops before the file
    // does.
    EXPECT_GE(at, c.bytes.size());
  }
}

TEST(ReadTrd, RefusesAnEmptyFileAPartSectorAndMoreThan255Cylinders) {
  struct Case {
    Bytes bytes;
    formats::ReadFailure failure;
  };
  // 4096 * 3 + 300 bytes are 49 whole sectors and 44 bytes over, so the failure lies at byte
  // 12544, on track 3 at sector index 1. Too large a file fails at the first byte after 255
  // cylinders of two sides, 8192 bytes each, not at its own end.
  const Case cases[] = {
      {Bytes(), {int(TrdError::kEmpty), 0}},
      {Bytes(4096 * 3 + 300, 0), {int(TrdError::kPartSector), 4096 * 3 + 256, 3, 1}},
      {Bytes(256 * 8192 + 256, 0), {int(TrdError::kTooLarge), 255 * 8192}},
  };
  for (const Case& c : cases) {
    const formats::ReadResult r = formats::ReadTrd(c.bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(*r.failure, c.failure) << c.bytes.size();
  }
}

// TRD -> Teledisk -> TRD gives the TRD byte for byte: the disk a Teledisk
// image of a TR-DOS disk holds is the one it was made from.
TEST(WriteTrd, ATrdThroughTelediskIsTheSameBytes) {
  const formats::Format& teledisk = formats::FormatOf(FormatId::kTeledisk);
  const Bytes disk = test::TrdosImage(test::EveryTypeFiles());
  const std::size_t in_use = (std::size_t{disk[0x8E2]} * 16 + disk[0x8E1]) * 256;
  // The cut disk tests the end of the image: its last sectors are read as IDs without data, and
  // these must pass through Teledisk as such for WriteTrd to stop at in_use again.
  const Bytes cases[] = {disk, test::TrdosImage(test::EveryTypeFiles(), 0x19), Cut(disk, in_use),
                         test::TrdosImage({}, 0x17)};
  for (const Bytes& trd : cases) {
    SCOPED_TRACE(trd.size());
    const formats::ReadResult read = formats::ReadTrd(trd);
    ASSERT_TRUE(read.ok());
    for (const bool compress : {false, true}) {
      formats::WriteOptions options;
      options.compress = compress;
      const formats::WriteResult td0 = teledisk.write(read.disk, options);
      ASSERT_TRUE(td0.ok());
      const formats::ReadResult back = teledisk.read(td0.output.bytes, {});
      ASSERT_TRUE(back.ok());
      const formats::WriteResult again = formats::WriteTrd(back.disk);
      ASSERT_TRUE(again.ok());
      EXPECT_TRUE(again.output.losses.empty()) << test::LossText(again.output.losses);
      EXPECT_TRUE(again.output.bytes == trd) << test::HexDiff(trd, again.output.bytes);
    }
  }
}

// What a TRD cannot carry of a disk: a loss at each place, the data kept as
// far as they go.
TEST(WriteTrd, WhatIsNotTheTrdosLayoutIsALossAtItsPlace) {
  // The first four fields go into the SectorId in this order. `data` comes last with a default, so
  // that just the cases without data need to name it.
  struct Sector {
    std::uint8_t c, h, r, n, flags;
    bool data = true;
  };
  // The place of the track itself, kept apart from the IDs of its sectors so that a case can make
  // the two disagree.
  struct Track {
    std::uint8_t cylinder, side;
    std::vector<Sector> sectors;
  };
  auto full = [](std::uint8_t c, std::uint8_t h) {
    Track t{c, h, {}};
    for (std::uint8_t r = 1; r <= 16; ++r) t.sectors.push_back({c, h, r, 1, 0});
    return t;
  };
  // `i` is the position on the track from 0, not the ID: index 2 replaces the sector with ID 3.
  auto with = [](Track t, std::size_t i, Sector s) {
    t.sectors[i] = s;
    return t;
  };
  struct Case {
    const char* name;
    std::vector<Track> tracks;
    formats::Losses losses;
    std::size_t size;
  };
  // A loss at a sector gives track, index and ID; a missing sector has no index, so it names the
  // track and the ID. One wrong sector can thus cause two losses: ID 17 at index 15 is outside the
  // layout, and ID 16 is then missing. A missing track is given as cylinder * 256 + head: 1 << 8
  // is cylinder 1 side 0, and 1 is cylinder 0 side 1. Missing data in the middle are zeros and a
  // loss, at the end just a shorter file.
  const Case cases[] = {
      {"the layout", {full(0, 0), full(0, 1)}, {}, 8192},
      {"a CRC error and a deleted mark", {with(with(full(0, 0), 2, {0, 0, 3, 1, 0x02}), 5, {0, 0, 6, 1, 0x04})},
       {{Loss::kCrcErrorMark, 0, 2, 3}, {Loss::kDeletedMark, 0, 5, 6}}, 4096},
      {"a 512-byte sector", {with(full(0, 0), 4, {0, 0, 5, 2, 0})},
       {{Loss::kSectorNotInLayout, 0, 4, 5}, {Loss::kSectorMissing, 0, kWholeTrack, 5}}, 4096},
      {"ID 17 for 16", {with(full(0, 0), 15, {0, 0, 17, 1, 0})},
       {{Loss::kSectorNotInLayout, 0, 15, 17}, {Loss::kSectorMissing, 0, kWholeTrack, 16}}, 4096},
      {"ID 3 twice", {with(full(0, 0), 3, {0, 0, 3, 1, 0})},
       {{Loss::kSectorNotInLayout, 0, 3, 3}, {Loss::kSectorMissing, 0, kWholeTrack, 4}}, 4096},
      {"an ID of cylinder 9", {with(full(0, 0), 0, {9, 0, 1, 1, 0})}, {{Loss::kIdOtherPlace, 0, 0, 1}}, 4096},
      {"no data mid-disk", {with(full(0, 0), 7, {0, 0, 8, 1, 0x20, false}), full(1, 0)},
       {{Loss::kSectorMissing, 0, kWholeTrack, 8}}, 8192},
      {"no data at the end: cut there", {with(full(0, 0), 15, {0, 0, 16, 1, 0x20, false})}, {}, 15 * 256},
      {"no cylinder 1", {full(0, 0), full(2, 0)}, {{Loss::kTrackMissing, kWholeDisk, kWholeTrack, 1 << 8}}, 3 * 4096},
      {"a side-1 track only on cylinder 1", {full(0, 0), full(1, 0), full(1, 1)},
       {{Loss::kTrackMissing, kWholeDisk, kWholeTrack, 1}}, 4 * 4096},
      {"an FM track", {[&] { Track t = full(0, 0); t.side = 0x80; return t; }()}, {{Loss::kSingleDensity, 0}}, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    formats::DiskBuilder builder;
    for (const Track& t : c.tracks) {
      builder.AddTrack(t.cylinder, t.side);
      for (const Sector& s : t.sectors) {
        const formats::SectorId id{s.c, s.h, s.r, s.n};
        if (s.data) {
          // IDs stay below 32, so cylinders do not share fill values: cylinder 1 sector 3 gets 35.
          // No ID is 0, so no filled sector can be taken for the zeros of a hole.
          builder.AddFilledSector(id, s.flags, static_cast<std::uint8_t>(t.cylinder * 32 + s.r));
        } else {
          builder.AddSectorWithoutData(id, s.flags);
        }
      }
    }
    const DiskImage disk = builder.Finish({}, std::nullopt, 0);
    const formats::WriteResult r = formats::WriteTrd(disk);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(test::LossText(r.output.losses), test::LossText(c.losses));
    ASSERT_EQ(r.output.bytes.size(), c.size);
    // Each place holds its sector's bytes or zeros.
    const formats::trdos::SectorFinder finder(disk);
    // The number of sides decides where a logical sector lies: number 16 is on side 1 of cylinder
    // 0 with two sides, but on cylinder 1 with one.
    const unsigned sides = std::any_of(disk.tracks.begin(), disk.tracks.end(), [](const TrackInfo& t) {
      return t.head() == 1;
    }) ? 2 : 1;
    for (std::size_t n = 0; n < c.size / 256; ++n) {
      const SectorInfo* s = finder.FindLogical(n, sides);
      const std::uint8_t want = s ? disk.Data(*s)[0] : 0;
      // One byte speaks for the whole sector, as each was filled with a single value.
      ASSERT_EQ(r.output.bytes[n * 256], want) << "logical sector " << n;
    }
  }
  // Nothing with data: nothing to write.
  formats::DiskBuilder empty;
  empty.AddTrack(0, 0);
  empty.AddSectorWithoutData({0, 0, 1, 1}, kFlagIdWithoutData);
  EXPECT_EQ(formats::WriteTrd(empty.Finish({}, std::nullopt, 0)).error, formats::WriteError::kNoSectors);
}

// Damage stays damage: a sector whose check failed, or one salvaged in
// part, is written as read with a CRC-error loss, in a TRD and in an SCL.
TEST(WriteTrd, DamagedDataAreACrcErrorLoss) {
  formats::ReadResult read = formats::ReadTrd(test::TrdosImage(test::EveryTypeFiles()));
  ASSERT_TRUE(read.ok());
  DiskImage& disk = read.disk;
  // Changes the stored check and neither the data nor the flags, so the writer has to find the
  // damage by comparing the check.
  disk.tracks[1].sectors[0].check.stored ^= 1;  // boot's first sector
  // Index 3, because boot takes the first three sectors of track 1, where the files begin.
  disk.tracks[1].sectors[3].partial = true;     // screen's first
  const formats::Losses want = {{Loss::kCrcErrorMark, 1, 0, 1}, {Loss::kCrcErrorMark, 1, 3, 4}};
  const formats::WriteResult trd = formats::WriteTrd(disk);
  ASSERT_TRUE(trd.ok());
  EXPECT_EQ(test::LossText(trd.output.losses), test::LossText(want));
  // The SCL must give the same losses as the TRD: they name the place on the disk, not in the
  // output file.
  const formats::WriteResult scl = formats::FormatOf(FormatId::kScl).write(disk, {});
  ASSERT_TRUE(scl.ok());
  EXPECT_EQ(test::LossText(scl.output.losses), test::LossText(want));
}

// Real Teledisk images of TR-DOS disks, where there are any beside the
// project: the TRD of each, through Teledisk again, is the same TRD.
TEST(WriteTrd, RealTrdosImagesGiveTheirTrdBack) {
  const formats::Format& teledisk = formats::FormatOf(FormatId::kTeledisk);
  std::size_t trdos = 0;
  for (const test::NamedImage& real : test::RealImages()) {
    const formats::ReadResult read = teledisk.read(real.image, {});
    if (!read.ok()) continue;
    const formats::WriteResult trd = formats::WriteTrd(read.disk);
    // Leaves out disks that lose something as a TRD or whose TRD has no TR-DOS system sector,
    // since the round trip is expected just of the others.
    if (!trd.ok() || !trd.output.losses.empty() || !formats::trdos::ShapeOfImage(trd.output.bytes)) continue;
    ++trdos;
    SCOPED_TRACE(real.name);
    const formats::ReadResult back = formats::ReadTrd(trd.output.bytes);
    ASSERT_TRUE(back.ok());
    const formats::WriteResult again = formats::WriteTrd(teledisk.read(teledisk.write(back.disk, {}).output.bytes, {}).disk);
    EXPECT_TRUE(again.output.bytes == trd.output.bytes);
  }
  // Counts the images that passed the filters, so a run that compared nothing is listed as skipped
  // and not as passed.
  if (trdos == 0) GTEST_SKIP() << "no real Teledisk image of a TR-DOS disk beside the project";
}

}  // namespace
}  // namespace td0
