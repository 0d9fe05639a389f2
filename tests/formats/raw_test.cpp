/*
 * Tests raw sector images, files holding nothing but sector data, in three directions: judging
 * whether bytes look like one, reading them into a disk model and writing a model back out. The
 * helpers at the top forge boot sectors and TR-DOS system sectors for the identify and read tests,
 * while SmallDisk and its track hooks build models for the write tests. Expected values are mostly
 * worked out by hand from cylinders x sides x sectors x sector size. The last test joins both
 * directions, writing sample and real disks to raw, reading them back and comparing the sector
 * data place by place.
 */
#include "formats/raw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/disk_builder.h"
#include "formats/raw_plan.h"
#include "tests/formats/model_text.h"
#include "tests/support/disk_records.h"
#include "tests/support/image_builder.h"

namespace td0 {
namespace {

using formats::Confidence;
using formats::DiskBuilder;
using formats::Geometry;
using formats::IdentifyRaw;
using formats::Loss;
using formats::RawError;
using formats::ReadRaw;
using formats::WriteError;
using formats::WriteRaw;
using test::Bytes;

// `count` sectors of `size` bytes, each sector's bytes its own, so a
// misplaced one shows.
Bytes Sectors(std::size_t count, std::size_t size) {
  // The k >> 8 term matters from sector 256 on: 256 * 13 is a multiple of 256, so without it
  // sector 256 would repeat sector 0 byte for byte. With it, sector 256 starts at 1 instead of 0.
  Bytes out(count * size);
  for (std::size_t k = 0; k < count; ++k) {
    for (std::size_t j = 0; j < size; ++j) out[k * size + j] = static_cast<std::uint8_t>(k * 13 + (k >> 8) + j);
  }
  return out;
}

// The defaults agree with each other: 720 sectors of 512 bytes are 368640 bytes, and 720 / (9 x 2)
// gives 40 cylinders. Nothing is derived, so a case for another disk size has to change file_size,
// the total and the track shape together, while a case for a contradiction changes one of them
// alone.
struct Bpb {
  std::size_t file_size = 368640;
  bool jump = true;
  unsigned bytes_per_sector = 512, sectors_per_cluster = 2, reserved = 1, fats = 2;
  unsigned total16 = 720, total32 = 0, per_track = 9, heads = 2;
};

// A FAT disk image whose first sector holds the boot sector's fields.
Bytes BootImage(const Bpb& b) {
  // The division drops a trailing part of a sector, and the resize below adds it back as zeros, so
  // file_size need not be a multiple of 512.
  Bytes out = Sectors(b.file_size / 512, 512);
  out.resize(b.file_size);
  // The last field written is the 32-bit total at 0x20 to 0x23, so a shorter file has no room for
  // the fields and stays plain pattern.
  if (out.size() < 0x24) return out;
  const std::uint8_t jump[] = {0xEB, 0x3C, 0x90};
  if (b.jump) std::copy(std::begin(jump), std::end(jump), out.begin());
  if (!b.jump) out[0] = 0x00;
  PutLe16(&out[0x0B], static_cast<std::uint16_t>(b.bytes_per_sector));
  out[0x0D] = static_cast<std::uint8_t>(b.sectors_per_cluster);
  PutLe16(&out[0x0E], static_cast<std::uint16_t>(b.reserved));
  out[0x10] = static_cast<std::uint8_t>(b.fats);
  PutLe16(&out[0x13], static_cast<std::uint16_t>(b.total16));
  PutLe16(&out[0x18], static_cast<std::uint16_t>(b.per_track));
  PutLe16(&out[0x1A], static_cast<std::uint16_t>(b.heads));
  PutLe32(&out[0x20], b.total32);
  return out;
}

// The defaults give 2560 sectors of 256 bytes, 640K, with the first free sector at track 1 sector
// 0, so that just the 16 sectors of track 0 count as in use.
struct Trdos {
  std::size_t sectors = 2560;  // of the file
  std::uint8_t type = 0x16, mark = 0x10, free_track = 1, free_sector = 0;
};

// A TR-DOS disk image with its system sector (track 0 sector 9).
Bytes TrdosImage(const Trdos& t) {
  Bytes out = Sectors(t.sectors, 256);
  // Sector 9 counted from 1 lies at 8 x 256 = 0x800 and ends at 0x900. A file that stops before
  // that has no system sector to fill in.
  if (out.size() < 0x900) return out;
  // Clears the pattern first, so that the four bytes set below are the only nonzero ones the
  // sector can have.
  std::fill(out.begin() + 0x800, out.begin() + 0x900, 0);
  out[0x8E1] = t.free_sector;
  out[0x8E2] = t.free_track;
  out[0x8E3] = t.type;
  out[0x8E7] = t.mark;
  return out;
}

// Starts from the consistent 360K defaults, so a case spells out just the fields it changes.
Bpb With(std::function<void(Bpb&)> change) {
  Bpb b;
  change(b);
  return b;
}

// A boot sector that fits its file gives kContent. When its fields contradict each other or the
// file, the answer falls back to what the file's length alone would give, which is kSize for a
// known disk size and kNone otherwise.
TEST(IdentifyRaw, ContentWhereItIsUnambiguousElseTheSizeAlone) {
  struct Case {
    const char* name;
    Bytes bytes;
    Confidence want;
  };
  // The contradictory boot sectors in 368640-byte files expect kSize because that length is known
  // by itself. The same kind of contradiction in 102400 bytes expects kNone, as that length is
  // not. For the cut TR-DOS files, track 5 sector 3 as first free sector means 5 x 16 + 3 = 83
  // sectors in use: a file of 83 still passes, one of 82 has lost data.
  const Case cases[] = {
      {"FAT12 360K boot sector", BootImage({}), Confidence::kContent},
      {"720K without a boot sector", Bytes(737280, 0), Confidence::kSize},
      {"368640 zeros", Bytes(368640, 0), Confidence::kSize},
      {"1000 bytes", Bytes(1000, 0), Confidence::kNone},
      // A TR-DOS system sector is a TRD's content: raw reads such a file,
      // the TRD entry claims it (trd_test.cpp).
      {"TR-DOS 640K", TrdosImage({}), Confidence::kSize},
      // 40 x 1, the first free sector track 5 sector 3: 83 sectors in use.
      {"TR-DOS cut after the last sector in use",
       TrdosImage({.sectors = 83, .type = 0x19, .free_track = 5, .free_sector = 3}), Confidence::kSize},
      {"TR-DOS cut into the sectors in use",
       TrdosImage({.sectors = 82, .type = 0x19, .free_track = 5, .free_sector = 3}), Confidence::kNone},
      {"TR-DOS without its mark", TrdosImage({.mark = 0x11}), Confidence::kSize},
      {"TR-DOS of another type's size", TrdosImage({.sectors = 2560, .type = 0x19}), Confidence::kSize},
      {"a boot sector saying 720K in a 360K file", BootImage(With([](Bpb& b) { b.total16 = 1440; })),
       Confidence::kSize},
      {"a boot sector saying 360K in 100K", BootImage(With([](Bpb& b) { b.file_size = 102400; })), Confidence::kNone},
      {"a boot sector of 3 heads", BootImage(With([](Bpb& b) { b.heads = 3; })), Confidence::kSize},
      {"a boot sector of 3 sectors a cluster", BootImage(With([](Bpb& b) { b.sectors_per_cluster = 3; })),
       Confidence::kSize},
      {"a boot sector of no reserved sector", BootImage(With([](Bpb& b) { b.reserved = 0; })), Confidence::kSize},
      {"a boot sector of 64 sectors a track", BootImage(With([](Bpb& b) { b.per_track = 64; })), Confidence::kSize},
      {"a 41st cylinder and the jump", BootImage(With([](Bpb& b) { b.file_size = 377856; })), Confidence::kContent},
      {"a 41st cylinder, no jump", BootImage(With([](Bpb& b) {
         // 41 x 2 x 9 x 512 bytes, 18 sectors more than the 720 the boot sector counts. The case
         // before has the same surplus and passes, so the jump at the start is what decides.
         b.file_size = 377856;
         b.jump = false;
       })),
       Confidence::kNone},
      {"the 32-bit total", BootImage(With([](Bpb& b) {
         // 2880 x 512 bytes. The 16-bit total is 0, so the sector count has to come from the
         // 32-bit field for the boot sector to match the file.
         b.file_size = 1474560;
         b.total16 = 0;
         b.total32 = 2880;
         b.per_track = 18;
       })),
       Confidence::kContent},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IdentifyRaw(c.bytes), c.want) << c.name;
  }
}

// The disk is `bytes` laid out in `g`: tracks in file order, IDs from
// first_sector, the file's data, and sectors past its end without data.
void ExpectLaidOut(const DiskImage& disk, std::span<const std::uint8_t> bytes, const Geometry& g) {
  // The ASSERT macros return from this helper, not from the test that called it, so a caller
  // carries on after a failure here. The counts are asserted before the loops because the loops
  // index by them.
  ASSERT_EQ(disk.tracks.size(), g.cylinders * g.sides);
  std::size_t at = 0;
  for (std::size_t t = 0; t < disk.tracks.size(); ++t) {
    const TrackInfo& track = disk.tracks[t];
    EXPECT_EQ(track.cylinder, t / g.sides);
    EXPECT_EQ(track.side, t % g.sides);
    ASSERT_EQ(track.sectors.size(), g.sectors);
    // The offset into the file runs on across tracks, which is what checks that sectors are taken
    // in file order: sides alternate within a cylinder, so track 3 of a two-sided disk is cylinder
    // 1 side 1.
    for (std::size_t i = 0; i < g.sectors; ++i, at += g.sector_size) {
      const SectorInfo& s = track.sectors[i];
      ASSERT_EQ(s.id_cylinder, track.cylinder);
      ASSERT_EQ(s.id_side, track.side);
      ASSERT_EQ(s.id_sector, g.first_sector + i);
      ASSERT_EQ(SectorSize(s.size_code), g.sector_size);
      // A sector that starts inside the file is compared over its full size, so callers must pass
      // files that end on a sector boundary. A file ending inside a sector has its own test below.
      if (at < bytes.size()) {
        ASSERT_TRUE(s.has_data);
        ASSERT_EQ(s.flags, 0);
        const auto data = disk.Data(s);
        ASSERT_TRUE(std::equal(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                               bytes.begin() + static_cast<std::ptrdiff_t>(at + g.sector_size)))
            << "track " << t << " sector " << i;
      } else {
        ASSERT_FALSE(s.has_data);
        // A sector past the end of the file still exists on its track, with its ID, but carries
        // flag 0x20 and no data.
        ASSERT_EQ(s.flags, 0x20);
      }
    }
  }
}

// Several cases put two sources of a layout in conflict. 327680 zeros read as 40 x 2 x 8 sectors
// of 512 bytes by size, yet the same length with a TR-DOS system sector of type 0x18 reads as 80 x
// 1 x 16 of 256, so content wins over size.
TEST(ReadRaw, TakesTheLayoutFromTheBootSectorTrdosOrSize) {
  struct Case {
    const char* name;
    Bytes bytes;
    Geometry want;
    std::uint8_t rate, drive;
  };
  const Case cases[] = {
      {"boot sector", BootImage({}), {40, 2, 9, 512, 1}, 0, 1},
      {"boot sector, 41 cylinders", BootImage(With([](Bpb& b) { b.file_size = 377856; })), {41, 2, 9, 512, 1}, 0, 1},
      {"boot sector, the last track cut", BootImage(With([](Bpb& b) { b.file_size = 368640 - 9 * 512; })),
       {40, 2, 9, 512, 1}, 0, 1},
      {"boot sector over a PC size", BootImage(With([](Bpb& b) {
         // By size alone this is 80 x 2 x 9. The boot sector's 1440 sectors at 18 a track on one
         // head also make 80 cylinders, so the expected shape can only come from its fields.
         b.file_size = 737280;
         b.total16 = 1440;
         b.per_track = 18;
         b.heads = 1;
       })),
       {80, 1, 18, 512, 1}, 0, 3},
      {"TR-DOS", TrdosImage({}), {80, 2, 16, 256, 1}, 0, 3},
      {"TR-DOS cut", TrdosImage({.sectors = 100, .type = 0x17, .free_track = 6, .free_sector = 4}),
       {40, 2, 16, 256, 1}, 0, 1},
      {"TR-DOS over the PC 320K", TrdosImage({.sectors = 1280, .type = 0x18}), {80, 1, 16, 256, 1}, 0, 3},
      {"size 320K", Bytes(327680, 0), {40, 2, 8, 512, 1}, 0, 1},
      {"size 720K", Bytes(737280, 0), {80, 2, 9, 512, 1}, 0, 3},
      {"size 1.2M", Bytes(1228800, 0), {80, 2, 15, 512, 1}, 2, 4},
      {"size 1.44M", Bytes(1474560, 0), {80, 2, 18, 512, 1}, 2, 4},
      {"size 2.88M, 500 kbps for want of a code", Bytes(2949120, 0), {80, 2, 36, 512, 1}, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const formats::ReadResult r = ReadRaw(c.bytes);
    ASSERT_TRUE(r.ok()) << r.failure->code;
    ExpectLaidOut(r.disk, c.bytes, c.want);
    // A file cut short says how many sectors it lacks.
    const std::size_t whole = std::size_t{c.want.cylinders} * c.want.sides * c.want.sectors * c.want.sector_size;
    // Two cases are short. The boot sector file lacks its last track, 4608 / 512 = 9 sectors. The
    // TR-DOS file holds 6 x 16 + 4 = 100 of the 1280 sectors its type calls for, so the loss entry
    // must say 1180.
    if (c.bytes.size() == whole) {
      EXPECT_TRUE(r.losses.empty());
    } else {
      EXPECT_EQ(test::LossText(r.losses),
                test::LossText({{formats::Loss::kFileCutShort, formats::kWholeDisk, formats::kWholeTrack,
                                 static_cast<std::uint32_t>((whole - c.bytes.size()) / c.want.sector_size)}}));
    }
    EXPECT_EQ(r.disk.header.fields.data_rate, c.rate);
    EXPECT_EQ(r.disk.header.fields.drive_type, c.drive);
    EXPECT_EQ(r.disk.header.fields.sides, c.want.sides);
    EXPECT_FALSE(r.disk.comment);
    // The drive type and data rate were just checked to hold values, yet they are listed here too:
    // a raw file has no place for them, and this mask tells supplied values from recorded ones.
    EXPECT_EQ(r.not_recorded, formats::kFieldDriveType | formats::kFieldStepping | formats::kFieldDosAllocation |
                                  formats::kFieldDataRate);
    // A whole file is written back as it was; a cut one lacks data the grid needs.
    const formats::WriteResult back = WriteRaw(r.disk);
    // No fill byte is given to WriteRaw here, so the sectors a cut file lacks make it refuse
    // instead of inventing data.
    if (c.bytes.size() == c.want.cylinders * c.want.sides * c.want.sectors * c.want.sector_size) {
      EXPECT_EQ(back.output.bytes, c.bytes);
    } else {
      EXPECT_EQ(back.error, WriteError::kWithoutData);
    }
  }
}

// The boot sector says 40 x 2 x 9 and the given shape is 80 x 1 x 9. Both come to 720 sectors, so
// the file length fits either one and a single-sided result proves that the option was followed.
TEST(ReadRaw, AGivenGeometryOverridesWhatTheFileSays) {
  const Bytes boot = BootImage({});
  const Geometry g{80, 1, 9, 512, 1};
  formats::ReadResult r = ReadRaw(boot, {.geometry = g});
  ASSERT_TRUE(r.ok());
  ExpectLaidOut(r.disk, boot, g);
  EXPECT_EQ(r.disk.header.fields.sides, 1);

  // IDs from 0 or from 65; a file a sector short reads it without data.
  for (const Geometry& given : {Geometry{2, 2, 3, 128, 0}, Geometry{3, 1, 5, 1024, 65}}) {
    // One sector fewer than the shape holds: 11 of 12 for the first, 14 of 15 for the second. The
    // last sector thus takes ExpectLaidOut's branch for sectors without data.
    const Bytes file = Sectors(given.cylinders * given.sides * given.sectors - 1, given.sector_size);
    r = ReadRaw(file, {.geometry = given});
    ASSERT_TRUE(r.ok());
    ExpectLaidOut(r.disk, file, given);
  }
  // With no geometry given, 1000 bytes match neither a known size nor any content, so there is no
  // layout to read them by.
  EXPECT_FALSE(ReadRaw(Bytes(1000, 0)).ok());
  EXPECT_EQ(ReadRaw(Bytes(1000, 0)).failure, (formats::ReadFailure{static_cast<int>(RawError::kNoGeometry), 0}));
}

// A shape is judged before the file's length is compared with it, so an impossible shape reports
// kBadGeometry or kTooLarge even when the file is far too short. A file longer than a valid shape
// fails with kGeometrySize at the first byte that has no place, 2 x 2 x 3 x 128 = 1536.
TEST(ReadRaw, RefusesGeometriesNoDiskHasAndFilesNotOfTheirSize) {
  const auto failure = [](RawError e, std::size_t offset, std::size_t track = formats::kNoPlace,
                          std::size_t sector = formats::kNoPlace) {
    return formats::ReadFailure{static_cast<int>(e), offset, track, sector};
  };
  struct Case {
    const char* name;
    Geometry geometry;
    std::size_t file_size;
    formats::ReadFailure want;
  };
  // Some cases sit just past a limit. IDs from 250 over 9 sectors would reach 258, which one byte
  // cannot hold. 256 sectors numbered from 0 do fit a byte, so there it is the count that is
  // refused. 255 x 2 x 255 x 16384 bytes passes each single limit and fails on the total, about
  // 2.1 billion bytes.
  const Case cases[] = {
      {"a size not 128 << n", {2, 2, 3, 300, 1}, 3600, failure(RawError::kBadGeometry, 0)},
      {"32768-byte sectors", {1, 1, 1, 32768, 1}, 32768, failure(RawError::kBadGeometry, 0)},
      {"no cylinders", {0, 2, 3, 128, 1}, 0, failure(RawError::kBadGeometry, 0)},
      {"no sectors", {2, 2, 0, 128, 1}, 0, failure(RawError::kBadGeometry, 0)},
      {"256 cylinders", {256, 1, 1, 128, 1}, 128, failure(RawError::kBadGeometry, 0)},
      {"3 sides", {2, 3, 3, 128, 1}, 128, failure(RawError::kBadGeometry, 0)},
      {"256 sectors", {1, 1, 256, 128, 0}, 128, failure(RawError::kBadGeometry, 0)},
      {"IDs past 255", {1, 1, 9, 512, 250}, 512, failure(RawError::kBadGeometry, 0)},
      {"past the model's bound", {255, 2, 255, 16384, 1}, 128, failure(RawError::kTooLarge, 0)},
      {"a byte longer", {2, 2, 3, 128, 1}, 1537, failure(RawError::kGeometrySize, 1536)},
      {"a cylinder longer", {2, 2, 3, 128, 1}, 2304, failure(RawError::kGeometrySize, 1536)},
  };
  for (const Case& c : cases) {
    const formats::ReadResult r = ReadRaw(Bytes(c.file_size, 0xE5), {.geometry = c.geometry});
    EXPECT_EQ(r.failure, c.want) << c.name;
    // A refused read must not leave a partly built disk behind.
    EXPECT_TRUE(r.disk.tracks.empty()) << c.name;
  }
}

// 1000 bytes are seven whole sectors of 128, or 896 bytes, plus 104. With three sectors a track,
// sector 7 counted from 0 is track 2, sector index 1. The read succeeds, and the salvage record
// says where the data stopped.
TEST(ReadRaw, AFileEndingInsideASectorKeepsItAsFarAsItGoes) {
  Bytes file(1000);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i);
  const formats::ReadResult r = ReadRaw(file, {.geometry = Geometry{2, 2, 3, 128, 1}});
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r.disk.salvage.has_value());
  const Salvage& s = *r.disk.salvage;
  EXPECT_EQ(s.record, Salvage::Record::kSectorData);
  EXPECT_EQ(s.offset, 1000u);
  EXPECT_EQ(s.track, 2u);  // cylinder 1 side 0, in file order
  EXPECT_EQ(s.sector, 1u);
  const SectorInfo& cut = r.disk.tracks[2].sectors[1];
  EXPECT_TRUE(cut.partial);
  EXPECT_EQ(cut.data_read, 1000u - 896u);
  const auto data = r.disk.Data(cut);
  ASSERT_EQ(data.size(), 128u);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 104, file.begin() + 896));
  // The missing 24 bytes read as zeros. The 104 real bytes before them run from 128 to 231, so
  // none of them could be mistaken for this padding.
  EXPECT_TRUE(std::all_of(data.begin() + 104, data.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_FALSE(r.disk.tracks[2].sectors[2].has_data);
}

// A small disk: `cylinders` x 2 sides x 3 sectors of 128 bytes, IDs
// interleaved 3, 1, 2, each sector filled with its place; `change` may
// build any track itself (and returns true then).
using TrackHook = std::function<bool(DiskBuilder&, unsigned cylinder, unsigned side)>;

// Distinct for cylinders 0 to 3, sides 0 and 1 and IDs below 32. Cylinder 1 side 1 sector 2 gives
// 64 + 32 + 2 = 98. A larger test disk would wrap around in the byte and repeat fill values.
std::uint8_t Mark(unsigned c, unsigned s, unsigned id) { return static_cast<std::uint8_t>(c * 64 + s * 32 + id); }

// Adds to the track begun last, so AddTrack has to come first. The final 0 in the ID is the size
// code for 128 bytes.
void AddSectors(DiskBuilder& b, unsigned c, unsigned s, std::initializer_list<unsigned> ids, std::uint8_t flags = 0) {
  for (const unsigned id : ids) {
    const formats::SectorId sid{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(s),
                                static_cast<std::uint8_t>(id), 0};
    b.AddFilledSector(sid, flags, Mark(c, s, id));
  }
}

DiskImage SmallDisk(unsigned cylinders, const TrackHook& change = nullptr) {
  DiskBuilder b;
  for (unsigned c = 0; c < cylinders; ++c) {
    for (unsigned s = 0; s < 2; ++s) {
      // An empty hook is tested before the call, since calling an empty std::function throws. A
      // hook that returns false must not have added anything, or the standard track would follow
      // as a second copy.
      if (change && change(b, c, s)) continue;
      b.AddTrack(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(s));
      AddSectors(b, c, s, {3, 1, 2});
    }
  }
  return b.Finish({.sides = 2}, formats::DiskComment{{1990, 1, 2, 3, 4, 5}, {'h', 'i'}}, 0);
}

// Builds track (cylinder, side) with these IDs instead.
TrackHook Replace(unsigned cylinder, unsigned side, std::initializer_list<unsigned> ids, std::uint8_t flags = 0) {
  // The initializer list does not own its elements, and the returned hook runs after the caller's
  // list is gone. The lambda therefore captures this vector, by value.
  std::vector<unsigned> kept(ids);
  return [=](DiskBuilder& b, unsigned c, unsigned s) {
    if (c != cylinder || s != side) return false;
    b.AddTrack(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(s));
    // One call per ID, because a vector does not convert to the initializer list that AddSectors
    // takes.
    for (const unsigned id : kept) AddSectors(b, c, s, {id}, flags);
    return true;
  };
}

// A shape to cut or pad to (0: the disk's own), with or without a fill byte.
formats::RawWriteOptions Shape(unsigned cylinders, unsigned sides, std::optional<std::uint8_t> fill = std::nullopt) {
  formats::RawWriteOptions shape;
  shape.cylinders = cylinders;
  shape.sides = sides;
  shape.fill = fill;
  return shape;
}

formats::WriteOptions Options(const formats::RawWriteOptions& shape) {
  formats::WriteOptions options;
  options.raw = shape;
  return options;
}

// The tracks store their sectors in the order 3, 1, 2, while the expected bytes go by ID, 1 to 3.
// Output in stored order would fail here.
TEST(WriteRaw, LaysOutARegularDiskAndSaysWhatItWrote) {
  const formats::WriteResult r = WriteRaw(SmallDisk(2));
  ASSERT_TRUE(r.ok());
  Bytes want;
  for (unsigned c = 0; c < 2; ++c) {
    for (unsigned s = 0; s < 2; ++s) {
      for (unsigned id = 1; id <= 3; ++id) want.insert(want.end(), 128, Mark(c, s, id));
    }
  }
  EXPECT_EQ(r.output.bytes, want);
  EXPECT_TRUE(r.output.losses.empty()) << "the comment is no loss here: " << test::LossText(r.output.losses);
  EXPECT_EQ(r.output.tracks, 4u);
  EXPECT_EQ(r.output.sectors, 12u);
  ASSERT_TRUE(r.geometry && r.found);
  EXPECT_EQ(r.geometry->image_size(), 1536u);
  EXPECT_EQ(r.found->cylinders, 2u);
  EXPECT_EQ(r.filled + r.left_out, 0u);
}

// Each case gives the refusal or, when the write goes through, how many places were filled and how
// many sectors left out. "padded, filled" turns 2 x 2 tracks into 3 x 1: the new cylinder needs 3
// filled sectors, and side 1 of both old cylinders leaves out 6. In the irregular last cylinder
// that is cut away, 3 + 1 sectors go, and the irregularity no longer matters.
TEST(WriteRaw, RefusesWhatTheGridCannotHoldUnlessGivenAFillByte) {
  struct Case {
    const char* name;
    DiskImage disk;
    formats::RawWriteOptions raw;
    WriteError error;
    std::size_t filled, left_out;  // when written
    std::size_t cylinders, sides;  // the geometry written or refused
  };
  const Case cases[] = {
      {"irregular", SmallDisk(3, Replace(1, 0, {1, 3})), Shape(0, 0), WriteError::kIrregular, 0, 0, 3, 2},
      {"irregular, filled", SmallDisk(3, Replace(1, 0, {1, 3})), Shape(0, 0, 0xE5), WriteError::kNone, 1, 0, 3, 2},
      {"without data", SmallDisk(2, [](DiskBuilder& b, unsigned c, unsigned s) {
         if (c != 1 || s != 1) return false;
         b.AddTrack(1, 1);
         AddSectors(b, 1, 1, {1, 3});
         b.AddSectorWithoutData({1, 1, 2, 0}, 0x20);
         return true;
       }),
       Shape(0, 0), WriteError::kWithoutData, 0, 0, 2, 2},
      {"padded", SmallDisk(2), Shape(3, 0), WriteError::kPadding, 0, 0, 3, 2},
      {"padded, filled", SmallDisk(2), Shape(3, 1, 0xE5), WriteError::kNone, 3, 6, 3, 1},
      {"the sides it has", SmallDisk(2), Shape(0, 2), WriteError::kNone, 0, 0, 2, 2},
      {"cut", SmallDisk(3), Shape(2, 0), WriteError::kNone, 0, 6, 2, 2},
      {"an irregular last cylinder cut away", SmallDisk(3, Replace(2, 1, {1})), Shape(2, 0), WriteError::kNone, 0,
       4, 2, 2},
      {"no sectors", DiskBuilder().Finish({}, std::nullopt, 0), Shape(0, 0), WriteError::kNoSectors, 0, 0, 0, 0},
      {"three sides", SmallDisk(2), Shape(0, 3, 0xE5), WriteError::kTooLarge, 0, 0, 2, 3},
      {"256 cylinders", SmallDisk(2), Shape(256, 0, 0xE5), WriteError::kTooLarge, 0, 0, 256, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const formats::WriteResult r = WriteRaw(c.disk, Options(c.raw));
    EXPECT_EQ(r.error, c.error);
    ASSERT_TRUE(r.geometry && r.found);
    EXPECT_EQ(r.geometry->cylinders, c.cylinders);
    EXPECT_EQ(r.geometry->heads.size(), c.sides);
    // A refusal names its place in the member that belongs to its error. Padding and oversize
    // refusals concern the requested shape, so they set neither of the two.
    EXPECT_EQ(r.irregular.has_value(), c.error == WriteError::kIrregular);
    EXPECT_EQ(r.place.has_value(), c.error == WriteError::kWithoutData);
    if (!r.ok()) {
      EXPECT_TRUE(r.output.bytes.empty());
      continue;
    }
    EXPECT_EQ(r.output.bytes.size(), r.geometry->image_size());
    EXPECT_EQ(r.filled, c.filled);
    EXPECT_EQ(r.left_out, c.left_out);
    // The places' tallies add up to the totals.
    std::size_t filled = 0, left_out = 0;
    for (const formats::RawTrackTally& t : r.tallies) {
      // A track with nothing filled and nothing left out gets no entry, so an empty tally list
      // means the disk went over one to one.
      EXPECT_NE(t.filled + t.left_out, 0u);
      filled += t.filled;
      left_out += t.left_out;
    }
    EXPECT_EQ(filled, c.filled);
    EXPECT_EQ(left_out, c.left_out);
  }
  // The tallies name the places: the sector missing on cylinder 1 side 0;
  // a cut leaves out cylinder 2 of both sides.
  EXPECT_EQ(WriteRaw(SmallDisk(3, Replace(1, 0, {1, 3})), Options(Shape(0, 0, 0xE5))).tallies,
            (std::vector<formats::RawTrackTally>{{1, 0, 1, 0}}));
  EXPECT_EQ(WriteRaw(SmallDisk(3), Options(Shape(2, 0))).tallies,
            (std::vector<formats::RawTrackTally>{{2, 0, 0, 3}, {2, 1, 0, 3}}));
  // Where: the first track that breaks the grid, the sector without data, the disk's own shape.
  const formats::WriteResult irregular = WriteRaw(SmallDisk(3, Replace(1, 0, {1, 3})));
  ASSERT_TRUE(irregular.irregular);
  EXPECT_EQ(irregular.irregular->cylinder, 1u);
  EXPECT_EQ(irregular.irregular->head, 0u);
  EXPECT_EQ(irregular.irregular->misfit, formats::Misfit::kSectorCount);
  // Sector 3 is stored first on its track here, so the expected place {1, 0, 3} shows that a place
  // names the sector's ID and not its index, which would be 0.
  const formats::WriteResult no_data = WriteRaw(SmallDisk(2, [](DiskBuilder& b, unsigned c, unsigned s) {
    if (c != 1 || s != 0) return false;
    b.AddTrack(1, 0);
    b.AddSectorWithoutData({1, 0, 3, 0}, 0x20);
    AddSectors(b, 1, 0, {1, 2});
    return true;
  }));
  ASSERT_TRUE(no_data.place);
  EXPECT_EQ(*no_data.place, (formats::GridPlace{1, 0, 3}));
  const formats::WriteResult padded = WriteRaw(SmallDisk(2), Options(Shape(3, 0)));
  // The geometry member follows the requested shape, 3 cylinders, while found keeps the disk's own
  // 2.
  EXPECT_EQ(padded.found->cylinders, 2u);
}

TEST(WriteRaw, NamesTheMarksOfTheSectorsItWritesOnly) {
  // Cylinder 0 side 1: a CRC error; cylinder 1 side 0 deleted and both,
  // then a second copy of it; cylinder 1 side 1 a second, deleted sector 2;
  // cylinder 2 is cut away. Only the first of each is written.
  const DiskImage disk = SmallDisk(3, [](DiskBuilder& b, unsigned c, unsigned s) {
    const auto cyl = static_cast<std::uint8_t>(c), side = static_cast<std::uint8_t>(s);
    // Sector 3 is added on its own to carry the mark alone. It then has index 0 on the track,
    // which is why the expected loss reads track 1, index 0, ID 3.
    if (c == 0 && s == 1) {
      b.AddTrack(cyl, side);
      AddSectors(b, c, s, {3}, 0x02);
      AddSectors(b, c, s, {1, 2});
      return true;
    }
    if (c == 1 && s == 0) {
      b.AddTrack(cyl, side);
      AddSectors(b, c, s, {1});
      AddSectors(b, c, s, {2}, 0x04);
      AddSectors(b, c, s, {3}, 0x06);
      // A second AddTrack for the same cylinder and side makes a separate track, so the copy takes
      // index 3 and later tracks move up by one. The CRC marks on the copy must not be reported.
      b.AddTrack(cyl, side);
      AddSectors(b, c, s, {1, 2, 3}, 0x02);
      return true;
    }
    if (c == 1 && s == 1) {
      b.AddTrack(cyl, side);
      AddSectors(b, c, s, {1, 2, 3});
      AddSectors(b, c, s, {2}, 0x04);
      return true;
    }
    if (c == 2) {
      b.AddTrack(cyl, side);
      AddSectors(b, c, s, {1, 2, 3}, 0x06);
      return true;
    }
    return false;
  });
  const formats::WriteResult r = WriteRaw(disk, Options(Shape(2, 0, 0)));
  ASSERT_TRUE(r.ok());
  // Tracks: 0 (0/0), 1 (0/1), 2 (1/0), 3 (its copy), 4 (1/1), 5 and 6 (cylinder 2).
  const formats::Losses want = {{Loss::kCrcErrorMark, 1, 0, 3},
                                {Loss::kDeletedMark, 2, 1, 2},
                                {Loss::kCrcErrorMark, 2, 2, 3},
                                {Loss::kDeletedMark, 2, 2, 3}};
  EXPECT_EQ(test::LossText(r.output.losses), test::LossText(want));
  // The three sectors of the copied track, the second sector 2 on cylinder 1 side 1, and the six
  // sectors of cylinder 2.
  EXPECT_EQ(r.left_out, 3u + 1u + 6u);
}

// The sector data of `disk` at each place of `g`, in raw order: a line per
// sector with its place and a digest of its data.
std::string GridText(const DiskImage& disk, const formats::RawGeometry& g, bool renumbered_heads) {
  std::string out;
  for (unsigned c = 0; c < g.cylinders; ++c) {
    for (std::size_t h = 0; h < g.heads.size(); ++h) {
      // A disk read back from raw numbers its heads by position, while the source disk may use
      // other numbers, which g.heads holds. The flag picks the numbering, and the printed place
      // uses the position either way, so both texts can be compared.
      const unsigned head = renumbered_heads ? static_cast<unsigned>(h) : g.heads[h];
      const auto track = std::find_if(disk.tracks.begin(), disk.tracks.end(), [&](const TrackInfo& t) {
        return t.cylinder == c && static_cast<unsigned>(t.head()) == head && !t.sectors.empty();
      });
      for (const std::uint8_t id : g.ids[h]) {
        out += std::to_string(c) + "/" + std::to_string(h) + "/" + std::to_string(id) + ":";
        if (track == disk.tracks.end()) {
          out += "none\n";
          continue;
        }
        // Takes the first sector that has the ID, data and the grid's size, in line with the
        // writer, which keeps the first of several copies. A place with no such sector prints
        // "none" and does not stop the comparison.
        const auto s = std::find_if(track->sectors.begin(), track->sectors.end(), [&](const SectorInfo& x) {
          return x.id_sector == id && x.has_data && x.size_code == g.size_code;
        });
        out += s == track->sectors.end() ? std::string("none") : std::to_string(Crc16(disk.Data(*s)));
        out += "\n";
      }
    }
  }
  return out;
}

TEST(Raw, RegularRealDisksGoToRawAndBack) {
  std::size_t written = 0, told = 0;
  const auto sources = test::SampleAndRealImages(std::string(TD0_SOURCE_DIR) + "/examples/sample.td0");
  for (const test::NamedImage& source : sources) {
    SCOPED_TRACE(source.name);
    const DiskImage disk = ReadDiskImage(source.image);
    ASSERT_TRUE(disk.loads);
    const formats::WriteResult w = WriteRaw(disk);
    const formats::RawPlan plan = formats::PlanRawImage(disk);
    const bool regular = !plan.irregular && !plan.without_data;
    // The plan and the write must agree: a disk is written exactly when its plan reports neither
    // an irregular track nor a sector without data.
    ASSERT_EQ(w.ok(), regular) << int(w.error);
    if (!regular) {
      // The refusal names its place.
      EXPECT_TRUE(w.error == WriteError::kIrregular ? w.irregular.has_value() : w.place.has_value());
      continue;
    }
    const formats::RawGeometry& g = *w.geometry;
    // The grid reads back when its IDs run on from the first and the
    // heads are 0 and 1, as a geometry gives them.
    const std::vector<std::uint8_t>& ids = g.ids.front();
    // A Geometry holds one first ID and a count for the whole disk, so each head needs the same
    // IDs without gaps. IDs 1 to 9 pass, as 9 - 1 + 1 = 9; IDs 1, 2, 4 give 4 against a count of
    // 3, and such a disk is skipped.
    const bool runs = std::all_of(g.ids.begin(), g.ids.end(), [&](const auto& each) { return each == ids; }) &&
                      ids.back() - ids.front() + 1u == ids.size() && g.heads.front() == 0 && g.heads.size() <= 2;
    if (!runs) continue;
    ++written;
    const Geometry geometry{g.cylinders, static_cast<unsigned>(g.heads.size()), static_cast<unsigned>(ids.size()),
                            static_cast<std::uint32_t>(g.sector_size()), ids.front()};
    const formats::ReadResult back = ReadRaw(w.output.bytes, {.geometry = geometry});
    ASSERT_TRUE(back.ok()) << back.failure->code;
    EXPECT_EQ(GridText(back.disk, g, true), GridText(disk, g, false));
    EXPECT_EQ(WriteRaw(back.disk).output.bytes, w.output.bytes);
    // The PC disks' boot sectors tell the same layout (the 41-cylinder ones too).
    if (IdentifyRaw(w.output.bytes) == Confidence::kContent) {
      // Here the shape is not passed in: ReadRaw has to find it from the boot sector and still
      // reach the same grid.
      ++told;
      const formats::ReadResult found = ReadRaw(w.output.bytes);
      ASSERT_TRUE(found.ok());
      EXPECT_EQ(GridText(found.disk, g, true), GridText(disk, g, false));
    }
    // Marks are all it loses, one per mark.
    std::size_t marks = 0;
    for (const TrackInfo& track : disk.tracks) {
      // A sector with both flags counts twice, because the writer reports the CRC error and the
      // deleted mark as separate losses.
      for (const SectorInfo& s : track.sectors) marks += ((s.flags & 0x02) != 0) + ((s.flags & 0x04) != 0);
    }
    EXPECT_EQ(w.output.losses.size(), marks) << test::LossText(w.output.losses);
  }
  // The loop skips disks that are irregular or cannot be described by a Geometry, so without a
  // minimum it could pass having compared nothing. The minimum applies just where the shared
  // fixtures are present.
  if (!test::SharedFixtureDir().empty()) {
    EXPECT_GE(written, 4u) << "td215, td105, dmv_dos211, ff_transyl at least";
    EXPECT_GE(told, 4u) << "td215, td105, dmv_dos211, ff_transyl at least";
  }
}

}  // namespace
}  // namespace td0
