#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/edsk.h"
#include "formats/imd.h"
#include "tests/formats/model_text.h"
#include "tests/support/disk_records.h"
#include "tests/support/image_builder.h"
#include "tests/support/other_program.h"
#include "tests/support/temp_dir.h"

namespace td0 {
namespace {

using formats::EdskError;
using formats::Loss;
using formats::LossEntry;
using formats::ReadEdsk;
using formats::ReadFailure;
using formats::WriteEdsk;
using test::Bytes;
using test::Fill;
using test::ModelText;
using test::ModelView;
using test::Ramp;

constexpr formats::HeaderFields kNeverRecorded =
    formats::kFieldDriveType | formats::kFieldStepping | formats::kFieldDosAllocation;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

void Put(Bytes& out, std::size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// A sector as a DSK lists it, with the bytes stored for it.
struct DskSector {
  std::uint8_t c, h, r, n, st1, st2;
  Bytes data;
};

struct DskTrack {
  std::uint8_t cylinder, side, rate, recording, size_code;
  std::vector<DskSector> sectors;
};

// A track block: its head and its sectors' bytes, padded with zeros to
// whole units of 256 bytes, or to `size` bytes when given.
Bytes TrackBlock(const DskTrack& t, bool extended, std::size_t size = 0) {
  Bytes b(256, 0);
  Put(b, 0, "Track-Info\r\n");
  b[0x10] = t.cylinder;
  b[0x11] = t.side;
  b[0x12] = t.rate;
  b[0x13] = t.recording;
  b[0x14] = t.size_code;
  b[0x15] = static_cast<std::uint8_t>(t.sectors.size());
  b[0x16] = 0x4E;
  b[0x17] = 0xE5;
  for (std::size_t i = 0; i < t.sectors.size() && 0x18 + 8 * i + 8 <= 256; ++i) {
    const DskSector& s = t.sectors[i];
    const std::size_t e = 0x18 + 8 * i;
    b[e] = s.c;
    b[e + 1] = s.h;
    b[e + 2] = s.r;
    b[e + 3] = s.n;
    b[e + 4] = s.st1;
    b[e + 5] = s.st2;
    if (extended) {
      b[e + 6] = static_cast<std::uint8_t>(s.data.size());
      b[e + 7] = static_cast<std::uint8_t>(s.data.size() >> 8);
    }
    b.insert(b.end(), s.data.begin(), s.data.end());
  }
  b.resize(size != 0 ? size : (b.size() + 255) / 256 * 256, 0);
  return b;
}

// An Extended DSK of `places` in place order; none is a place of size 0.
Bytes Edsk(std::uint8_t cylinders, std::uint8_t sides, const std::vector<std::optional<DskTrack>>& places) {
  Bytes out(256, 0);
  Put(out, 0, "EXTENDED CPC DSK File\r\nDisk-Info\r\ntest");
  out[0x30] = cylinders;
  out[0x31] = sides;
  for (std::size_t p = 0; p < places.size(); ++p) {
    if (!places[p]) continue;
    const Bytes block = TrackBlock(*places[p], true);
    out[0x34 + p] = static_cast<std::uint8_t>(block.size() / 256);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

// A standard DSK of `tracks` in place order, each block `track_size` bytes.
Bytes StandardDsk(std::uint8_t cylinders, std::uint8_t sides, std::uint16_t track_size,
                  const std::vector<DskTrack>& tracks) {
  Bytes out(256, 0);
  Put(out, 0, "MV - CPCEMU Disk-File\r\nDisk-Info\r\ntest");
  out[0x30] = cylinders;
  out[0x31] = sides;
  out[0x32] = static_cast<std::uint8_t>(track_size);
  out[0x33] = static_cast<std::uint8_t>(track_size >> 8);
  for (const DskTrack& t : tracks) {
    const Bytes block = TrackBlock(t, false, track_size);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

std::string FailureText(const formats::ReadResult& r) {
  if (!r.failure) return "read";
  const ReadFailure& f = *r.failure;
  return "error " + std::to_string(f.code) + " at " + std::to_string(f.offset);
}

// The disk as an Extended DSK lays it out: a track at every place of its
// cylinders and sides 0 and 1, the first the disk has there or one without
// sectors, each with its first 29 sectors that have an ID; FM where the
// track or the header says so; the header's rate as the rate byte tells it
// (300 kbps and codes past 2 as 250 kbps), FM when every place is; no
// comment. The sectors' flags and sizes are left to kAsEdskKeepsIt.
DiskImage AsEdskPlacesIt(const DiskImage& disk) {
  DiskImage placed = disk;
  placed.comment.reset();
  placed.tracks.clear();
  unsigned cylinders = 0, sides = 0;
  for (const TrackInfo& t : disk.tracks) {
    if (t.head() > 1) continue;
    cylinders = std::max(cylinders, t.cylinder + 1u);
    sides = std::max(sides, t.head() + 1u);
  }
  const bool header_fm = disk.header.single_density();
  bool all_fm = cylinders > 0;
  for (unsigned c = 0; c < cylinders; ++c) {
    for (unsigned h = 0; h < sides; ++h) {
      const auto at = std::find_if(disk.tracks.begin(), disk.tracks.end(), [&](const TrackInfo& t) {
        return t.cylinder == c && unsigned(t.head()) == h;
      });
      TrackInfo track;
      if (at != disk.tracks.end()) track = *at;
      std::erase_if(track.sectors, [](const SectorInfo& s) { return (s.flags & 0x40) != 0; });
      if (track.sectors.size() > 29) track.sectors.resize(29);
      const bool fm = track.single_density() || header_fm;
      track.cylinder = static_cast<std::uint8_t>(c);
      track.side = static_cast<std::uint8_t>(h | (fm ? 0x80 : 0));
      all_fm = all_fm && fm;
      placed.tracks.push_back(std::move(track));
    }
  }
  placed.header.fields.data_rate = static_cast<std::uint8_t>(((disk.header.fields.data_rate & 3) == 2 ? 2 : 0) |
                                                             (all_fm ? 0x80 : 0));
  placed.header.fields.sides = static_cast<std::uint8_t>(sides);
  return placed;
}

std::vector<test::NamedImage> Sources() {
  return test::SampleAndRealImages(std::string(TD0_SOURCE_DIR) + "/examples/sample.td0");
}

TEST(IdentifyEdsk, KnowsBothSignatures) {
  const auto text = [](std::string_view t) { return Bytes(t.begin(), t.end()); };
  struct Case {
    Bytes bytes;
    formats::Confidence want;
  };
  const Case cases[] = {
      {text("EXTENDED CPC DSK File"), formats::Confidence::kSignature},
      {text("MV - CPCEMU Disk-File\r\n"), formats::Confidence::kSignature},
      {text("MV - CPC"), formats::Confidence::kSignature},
      {text("MV - CP"), formats::Confidence::kNone},
      {text("EXTENDED CPC DSK Fil"), formats::Confidence::kNone},
      {text("IMD 1.18: "), formats::Confidence::kNone},
      {{}, formats::Confidence::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formats::IdentifyEdsk(c.bytes), c.want) << std::string(c.bytes.begin(), c.bytes.end());
  }
}

// One sector a case, on a track where a 128-byte sector of 0xAA follows
// it, so that a case also shows the stored bytes it takes.
TEST(ReadEdsk, StatusBytesAndStoredLengthsAsTheModelHoldsThem) {
  struct Case {
    const char* what;
    DskSector sector;
    bool kept;  // false: left out
    std::uint8_t flags;
    Bytes data;  // none: the sector has no data
    std::optional<LossEntry> loss;
  };
  const auto three_copies = Join({Ramp(512), Fill(512, 1), Fill(512, 2)});
  const Case cases[] = {
      {"plain", {0, 0, 1, 2, 0x00, 0x00, Ramp(512)}, true, 0x00, Ramp(512), {}},
      {"data CRC error", {0, 0, 1, 2, 0x20, 0x20, Ramp(512)}, true, 0x02, Ramp(512), {}},
      {"data CRC error in ST2 alone", {0, 0, 1, 2, 0x00, 0x20, Ramp(512)}, true, 0x02, Ramp(512), {}},
      {"deleted mark", {0, 0, 1, 2, 0x00, 0x40, Ramp(512)}, true, 0x04, Ramp(512), {}},
      {"both", {0, 0, 1, 2, 0x20, 0x60, Ramp(512)}, true, 0x06, Ramp(512), {}},
      {"no data address mark", {0, 0, 1, 2, 0x01, 0x01, {}}, true, 0x20, {}, {}},
      {"no address mark in ST1", {0, 0, 1, 2, 0x01, 0x00, {}}, true, 0x20, {}, {}},
      {"nothing stored", {0, 0, 1, 2, 0x00, 0x00, {}}, true, 0x20, {}, {}},
      {"a deleted mark without data", {0, 0, 1, 2, 0x00, 0x41, {}}, true, 0x20, {}, {}},
      {"bytes stored without a data mark", {0, 0, 1, 2, 0x00, 0x01, Fill(512, 7)}, true, 0x20, {},
       LossEntry{Loss::kDataWithoutMark, 0, 0, 512}},
      {"ID CRC error", {0, 0, 9, 2, 0x20, 0x00, Ramp(512)}, true, 0x00, Ramp(512),
       LossEntry{Loss::kIdCrcError, 0, 0, 9}},
      {"ID CRC error, no data", {0, 0, 9, 2, 0x20, 0x00, {}}, true, 0x20, {}, LossEntry{Loss::kIdCrcError, 0, 0, 9}},
      {"bits of the read", {0, 0, 1, 2, 0x96, 0x1E, Ramp(512)}, true, 0x00, Ramp(512), {}},
      {"stored short", {0, 0, 1, 2, 0x00, 0x00, Ramp(300)}, true, 0x00, Join({Ramp(300), Fill(212, 0)}),
       LossEntry{Loss::kStoredShort, 0, 0, 300}},
      {"weak copies", {0, 0, 1, 2, 0x20, 0x20, three_copies}, true, 0x02, Ramp(512),
       LossEntry{Loss::kWeakCopies, 0, 0, 3}},
      {"stored long", {0, 0, 1, 2, 0x00, 0x00, Ramp(600)}, true, 0x00, Ramp(512),
       LossEntry{Loss::kStoredLong, 0, 0, 600}},
      {"8K sector of 6144 bytes", {0, 0, 1, 6, 0x20, 0x20, Fill(6144, 0x4E)}, true, 0x02,
       Join({Fill(6144, 0x4E), Fill(2048, 0)}), LossEntry{Loss::kStoredShort, 0, 0, 6144}},
      {"16K sector", {0, 0, 1, 7, 0x00, 0x00, Ramp(16384, 3)}, true, 0x00, Ramp(16384, 3), {}},
      {"size code 8 with data", {0, 0, 5, 8, 0x00, 0x00, Ramp(100)}, false, 0, {},
       LossEntry{Loss::kSectorSize, 0, 0, 5}},
      {"size code 9 without data", {0, 0, 1, 9, 0x01, 0x01, {}}, true, 0x20, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DskSector next{0, 0, 2, 0, 0, 0, Fill(128, 0xAA)};
    const formats::ReadResult r = ReadEdsk(Edsk(1, 1, {DskTrack{0, 0, 1, 2, 2, {c.sector, next}}}));
    ASSERT_TRUE(r.ok()) << FailureText(r);
    ASSERT_EQ(r.disk.tracks.size(), 1u);
    const auto& sectors = r.disk.tracks[0].sectors;
    ASSERT_EQ(sectors.size(), c.kept ? 2u : 1u);
    const auto last = r.disk.Data(sectors.back());
    EXPECT_EQ(Bytes(last.begin(), last.end()), Fill(128, 0xAA));
    EXPECT_EQ(test::LossText(r.losses), c.loss ? test::LossText({*c.loss}) : "");
    if (!c.kept) continue;
    const SectorInfo& s = sectors[0];
    EXPECT_EQ(s.id_sector, c.sector.r);
    EXPECT_EQ(s.size_code, c.sector.n);
    EXPECT_EQ(s.flags, c.flags);
    EXPECT_EQ(s.has_data, !c.data.empty());
    const auto data = r.disk.Data(s);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), c.data.begin(), c.data.end()));
  }
}

TEST(ReadEdsk, EveryPlaceIsATrackAsItsBlockNamesIt) {
  const DskSector one{0, 0, 1, 0, 0, 0, Ramp(128)};
  // Cylinder 0 on both sides, a place of size 0 (cylinder 1 side 0), and
  // a block at cylinder 1 side 1 whose bytes name cylinder 50 side 3.
  const Bytes file = Edsk(2, 2, {DskTrack{0, 0, 1, 2, 0, {one}}, DskTrack{0, 1, 1, 2, 0, {one}}, std::nullopt,
                                 DskTrack{50, 3, 1, 2, 0, {one}}});
  const formats::ReadResult r = ReadEdsk(file);
  ASSERT_TRUE(r.ok()) << FailureText(r);
  EXPECT_TRUE(r.losses.empty()) << test::LossText(r.losses);
  EXPECT_EQ(r.not_recorded, kNeverRecorded);
  // The same disk as a Teledisk image: 250 kbps, 2 sides, a drive type
  // guessed from cylinder 50 (a 3.5" 720K drive), an empty track.
  test::HeaderFields header;
  header.sides = 2;
  header.drive_type = formats::GuessDriveType(0, 50);
  EXPECT_EQ(header.drive_type, 3);
  const Bytes same = test::ImageBuilder()
                         .Header(header)
                         .Track(1, 0, 0).Sector(0, 0, 1, 0).RawBlock(Ramp(128))
                         .Track(1, 0, 1).Sector(0, 0, 1, 0).RawBlock(Ramp(128))
                         .Track(0, 1, 0)
                         .Track(1, 50, 3).Sector(0, 0, 1, 0).RawBlock(Ramp(128))
                         .EndMarker()
                         .Build();
  EXPECT_EQ(ModelText(r.disk), ModelText(ReadDiskImage(same)));
  EXPECT_FALSE(r.disk.comment) << "the creator is no comment";
}

TEST(ReadEdsk, TheRateMostTracksNameAndFmWhenEveryTrackIs) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> tracks;  // rate and recording bytes
    std::uint8_t data_rate;                                      // the header's
    std::vector<std::uint32_t> kbps;                             // a track's kDataRate, 0 for none
    bool rate_recorded;
  };
  const Case cases[] = {
      {"250 kbps MFM", {{1, 2}, {1, 2}}, 0x00, {0, 0}, true},
      {"500 kbps, a 250 kbps track", {{2, 2}, {1, 2}, {2, 2}}, 0x02, {0, 250, 0}, true},
      {"a tie goes to the lower", {{1, 2}, {2, 2}}, 0x00, {0, 500}, true},
      {"unknown rates", {{0, 0}, {0, 2}}, 0x00, {0, 0}, false},
      {"unknown beside 500 kbps", {{0, 2}, {2, 2}}, 0x02, {0, 0}, true},
      {"1 Mbps has no rate code", {{3, 2}, {3, 2}}, 0x00, {1000, 1000}, true},
      {"a 1 Mbps track and a rate byte of 9", {{2, 2}, {3, 2}, {9, 2}}, 0x02, {0, 1000, 0}, true},
      {"FM on every track", {{1, 1}, {1, 1}}, 0x80, {0, 0}, true},
      {"FM on one track", {{2, 1}, {2, 2}}, 0x02, {0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::optional<DskTrack>> places;
    for (std::size_t t = 0; t < c.tracks.size(); ++t) {
      const auto cylinder = static_cast<std::uint8_t>(t);
      places.push_back(DskTrack{cylinder, 0, c.tracks[t].first, c.tracks[t].second, 1,
                                {{cylinder, 0, 1, 1, 0, 0, Ramp(256)}}});
    }
    const formats::ReadResult r = ReadEdsk(Edsk(static_cast<std::uint8_t>(places.size()), 1, places));
    ASSERT_TRUE(r.ok()) << FailureText(r);
    EXPECT_EQ(r.disk.header.fields.data_rate, c.data_rate);
    EXPECT_EQ(r.disk.header.fields.drive_type, formats::GuessDriveType(c.data_rate & 3, unsigned(c.tracks.size() - 1)));
    formats::Losses want;
    for (std::size_t t = 0; t < c.kbps.size(); ++t) {
      if (c.kbps[t] != 0) want.push_back({Loss::kDataRate, t, formats::kWholeTrack, c.kbps[t]});
    }
    EXPECT_EQ(test::LossText(r.losses), test::LossText(want));
    EXPECT_EQ(r.not_recorded, kNeverRecorded | (c.rate_recorded ? 0 : formats::kFieldDataRate));
    ASSERT_EQ(r.disk.tracks.size(), c.tracks.size());
    for (std::size_t t = 0; t < c.tracks.size(); ++t) {
      EXPECT_EQ(r.disk.tracks[t].single_density(), c.tracks[t].second == 1) << "track " << t;
    }
  }
}

// A standard DSK: every block the size the disk block gives, each sector's
// data 128 << the track's size code bytes, and no stored lengths (0 here:
// a reader that took them would find no data).
TEST(ReadEdsk, ReadsAStandardDsk) {
  const Bytes file = StandardDsk(
      1, 2, 0x100 + 2 * 512,
      {DskTrack{0, 0, 0, 0, 2, {{0, 0, 1, 2, 0x00, 0x00, Ramp(512)}, {0, 0, 2, 2, 0x20, 0x20, Fill(512, 0x11)}}},
       // Sectors of 256 bytes: one of 512 gets 256 of them, one of 128 the
       // first 128, and one without a data mark none.
       DskTrack{0, 1, 0, 0, 1,
                {{0, 1, 1, 1, 0x00, 0x40, Ramp(256, 1)},
                 {0, 1, 2, 2, 0x00, 0x00, Ramp(256, 2)},
                 {0, 1, 3, 0, 0x00, 0x00, Ramp(256, 3)},
                 {0, 1, 4, 1, 0x01, 0x01, Fill(256, 0xE5)}}}});
  const formats::ReadResult r = ReadEdsk(file);
  ASSERT_TRUE(r.ok()) << FailureText(r);
  EXPECT_EQ(test::LossText(r.losses), test::LossText({{Loss::kStoredShort, 1, 1, 256}}));
  EXPECT_EQ(r.not_recorded, kNeverRecorded | formats::kFieldDataRate);
  test::HeaderFields header;
  header.sides = 2;
  header.drive_type = 1;
  const Bytes same = test::ImageBuilder()
                         .Header(header)
                         .Track(2, 0, 0)
                         .Sector(0, 0, 1, 2).RawBlock(Ramp(512))
                         .Sector(0, 0, 2, 2, 0x02).RawBlock(Fill(512, 0x11))
                         .Track(4, 0, 1)
                         .Sector(0, 1, 1, 1, 0x04).RawBlock(Ramp(256, 1))
                         .Sector(0, 1, 2, 2).RawBlock(Join({Ramp(256, 2), Fill(256, 0)}))
                         .Sector(0, 1, 3, 0).RawBlock(Ramp(128, 3))
                         .Sector(0, 1, 4, 1, 0x20)
                         .EndMarker()
                         .Build();
  EXPECT_EQ(ModelText(r.disk), ModelText(ReadDiskImage(same)));
}

TEST(ReadEdsk, BadInputGivesItsErrorAndWhere) {
  // Two tracks: one 512-byte sector in a block of 3 units at 256, one of
  // 128 bytes in a block of 2 units at 1024 (its data at 1280, then 128
  // bytes of padding to 1536).
  const Bytes good = Edsk(2, 1, {DskTrack{0, 0, 1, 2, 2, {{0, 0, 1, 2, 0, 0, Ramp(512)}}},
                                 DskTrack{1, 0, 1, 2, 0, {{1, 0, 1, 0, 0, 0, Ramp(128)}}}});
  ASSERT_EQ(good.size(), 1536u);
  const auto cut = [&](std::size_t size) {
    return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
  };
  const auto with = [&](std::size_t at, std::uint8_t byte) {
    Bytes b = good;
    b[at] = byte;
    return b;
  };
  const auto standard = [](std::uint16_t track_size, std::vector<DskSector> sectors) {
    return StandardDsk(1, 1, track_size, {DskTrack{0, 0, 0, 0, 2, std::move(sectors)}});
  };
  Bytes two_sides = good;
  two_sides[0x30] = 103;
  two_sides[0x31] = 2;
  Bytes thirty = good;
  thirty[256 + 0x15] = 30;
  Bytes long_length = good;
  long_length[256 + 0x18 + 6] = 0x01;  // 513 bytes in a block with room for 512
  long_length[256 + 0x18 + 7] = 0x02;
  Bytes standard_cut = standard(0x100 + 512, {{0, 0, 1, 2, 0, 0, Ramp(512)}});
  standard_cut.pop_back();
  const std::size_t n = formats::kNoPlace;
  struct Case {
    const char* what;
    Bytes file;
    EdskError error;
    std::size_t offset, track, sector;
  };
  const Case cases[] = {
      {"empty", {}, EdskError::kSignature, 0, n, n},
      {"another signature", cut(20), EdskError::kSignature, 0, n, n},
      {"a standard signature alone", Bytes{'M', 'V', ' ', '-', ' ', 'C', 'P', 'C'}, EdskError::kDiskBlockCutShort, 8,
       n, n},
      {"disk block cut short", cut(255), EdskError::kDiskBlockCutShort, 255, n, n},
      {"no sides", with(0x31, 0), EdskError::kSides, 0x31, n, n},
      {"three sides", with(0x31, 3), EdskError::kSides, 0x31, n, n},
      {"206 places", two_sides, EdskError::kTrackTable, 0x30, n, n},
      {"a standard track size of 255", standard(255, {}), EdskError::kTrackSize, 0x32, n, n},
      {"no Track-Info", with(1024 + 9, '0'), EdskError::kTrackSignature, 1024, 1, n},
      {"30 sectors", thirty, EdskError::kTooManySectors, 256 + 0x15, 0, n},
      {"stored bytes past the block", long_length, EdskError::kDataPastBlock, 512, 0, 0},
      {"a block too small for its data", with(0x34, 2), EdskError::kDataPastBlock, 512, 0, 0},
      {"standard: a sector past the block",
       standard(0x100 + 512, {{0, 0, 1, 2, 0, 0, Ramp(512)}, {0, 0, 2, 2, 0, 0, {}}}), EdskError::kDataPastBlock,
       1024, 0, 1},
      {"a block the table leaves out", with(0x35, 0), EdskError::kUnlistedTrack, 1024, 2, n},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const formats::ReadResult r = ReadEdsk(c.file);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(*r.failure, (ReadFailure{static_cast<int>(c.error), c.offset, c.track, c.sector}))
        << "error " << r.failure->code << " at " << r.failure->offset << " track " << r.failure->track
        << " sector " << r.failure->sector;
    EXPECT_TRUE(r.disk.tracks.empty());
  }
  // Cut short, the file is read as far as it goes: the tracks before the
  // cut, the sector cut short as far as it goes (marked partial), the place.
  struct Cut {
    const char* what;
    Bytes file;
    Salvage::Record record;
    std::size_t tracks;     // kept
    std::uint32_t partial;  // bytes read of the last sector kept, when partial
  };
  const Cut cuts[] = {
      {"second block missing", cut(1024), Salvage::Record::kTrackHeader, 1, 0},
      {"second block's head cut short", cut(1100), Salvage::Record::kTrackHeader, 1, 0},
      {"data cut short", cut(1400), Salvage::Record::kSectorData, 2, 120},
      {"the first block's data cut short", cut(700), Salvage::Record::kSectorData, 1, 188},
      {"standard: data cut short", standard_cut, Salvage::Record::kSectorData, 1, 511},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.what);
    const formats::ReadResult r = ReadEdsk(c.file);
    ASSERT_TRUE(r.ok()) << FailureText(r);
    ASSERT_TRUE(r.disk.salvage.has_value());
    EXPECT_EQ(r.disk.salvage->record, c.record);
    EXPECT_EQ(r.disk.salvage->offset, c.file.size());
    ASSERT_EQ(r.disk.tracks.size(), c.tracks);
    if (c.partial != 0) {
      const SectorInfo& last = r.disk.tracks.back().sectors.back();
      EXPECT_TRUE(last.partial);
      EXPECT_EQ(last.data_read, c.partial);
      EXPECT_NE(last.marked_flags() & kFlagCrcError, 0);
    }
  }
  // Whole, and cut short in the last block's padding alone, or with bytes
  // after the last block, the file reads the same.
  const formats::ReadResult whole = ReadEdsk(good);
  ASSERT_TRUE(whole.ok()) << FailureText(whole);
  EXPECT_EQ(whole.disk.sector_count(), 2u);
  for (const Bytes& same : {cut(1408), Join({good, Fill(100, 0x1A)})}) {
    const formats::ReadResult r = ReadEdsk(same);
    ASSERT_TRUE(r.ok()) << FailureText(r);
    EXPECT_EQ(ModelText(r.disk), ModelText(whole.disk));
  }
  // No sides is an empty disk when there are no cylinders either, as the
  // writer makes of a disk without tracks.
  const formats::ReadResult empty = ReadEdsk(WriteEdsk(DiskImage()).bytes);
  ASSERT_TRUE(empty.ok()) << FailureText(empty);
  EXPECT_TRUE(empty.disk.tracks.empty());
}

TEST(ReadEdsk, DataPastTheLoadsLimitIsRefused) {
  // 204 places of 29 sectors of 16384 bytes, one byte stored each: 464 KiB
  // of padded data a block of 512 bytes. The 4097th sector passes 64 MiB.
  std::vector<std::optional<DskTrack>> places;
  for (std::uint8_t c = 0; c < 102; ++c) {
    for (std::uint8_t h = 0; h < 2; ++h) {
      DskTrack t{c, h, 1, 2, 7, {}};
      for (std::uint8_t r = 1; r <= 29; ++r) t.sectors.push_back({c, h, r, 7, 0, 0, {r}});
      places.push_back(t);
    }
  }
  const formats::ReadResult r = ReadEdsk(Edsk(102, 2, places));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(*r.failure, (ReadFailure{static_cast<int>(EdskError::kTooLarge), 256 + 141 * 512 + 256 + 7, 141, 7}))
      << FailureText(r);
}

// Every real image (and the sample) written as an Extended DSK reads back
// as the format keeps it, with nothing more lost, and writes the same file
// again. So does a disk of every flag, odd IDs and sizes, FM, heads out of
// place order and a place without a track.
TEST(ReadEdsk, WhatTheWriterMakesReadsBackAsTheFormatKeepsIt) {
  std::vector<test::NamedImage> sources = Sources();
  test::HeaderFields header;
  header.data_rate = 0x01;  // 300 kbps: read back as 250
  header.sides = 2;
  test::ImageBuilder b(test::Checks::kComputed);
  b.Header(header)
      .Track(9, 2, 1)
      .Sector(2, 1, 5, 1, 0x01).RawBlock(Ramp(256, 1))
      .Sector(2, 1, 5, 1, 0x02).RepeatBlock(128, 0xE5, 0xE5)
      .Sector(2, 1, 1, 1, 0x06).RawBlock(Ramp(256, 3))
      .Sector(2, 1, 9, 0, 0x10)
      .Sector(2, 1, 8, 2, 0x20)
      .Sector(7, 0, 3, 3, 0x40).RawBlock(Fill(1024, 0x00))
      .Sector(2, 1, 200, 9, 0x00)
      .Sector(2, 1, 7, 1, 0x24)
      .Sector(0xFF, 0xFE, 0xF5, 7, 0x00).RawBlock(Ramp(16384, 5))
      .Track(1, 0, 0x80)
      .Sector(0, 0, 1, 0, 0x04).RawBlock(Ramp(128, 9))
      .Track(0, 1, 0);
  sources.push_back({"every flag", b.EndMarker().Build()});
  for (const test::NamedImage& source : sources) {
    SCOPED_TRACE(source.name);
    const DiskImage disk = ReadDiskImage(source.image);
    ASSERT_TRUE(disk.loads);
    const formats::FormatOutput out = WriteEdsk(disk);
    const formats::ReadResult back = ReadEdsk(out.bytes);
    ASSERT_TRUE(back.ok()) << FailureText(back);
    EXPECT_TRUE(back.losses.empty()) << test::LossText(back.losses);
    EXPECT_EQ(back.not_recorded, kNeverRecorded);
    EXPECT_EQ(ModelText(back.disk, ModelView::kAsEdskKeepsIt),
              ModelText(AsEdskPlacesIt(disk), ModelView::kAsEdskKeepsIt));
    const formats::FormatOutput again = WriteEdsk(back.disk);
    EXPECT_TRUE(again.losses.empty()) << test::LossText(again.losses);
    EXPECT_EQ(again.bytes, out.bytes);
  }
}

// libdsk's dsktrans turns each image into an Extended DSK of its own making,
// which must read as the Teledisk original. libdsk lays out the geometry it
// probes (each place's sectors numbered as that geometry says, its size code
// for all) and stops at a sector it cannot read (without -stubborn, which
// would write its geometry's guess for such sectors), so what is compared is each
// sector it wrote that the original's track at that place has (by its ID):
// the size code, whether it has data, and the data. Sectors it wrote that
// the original lacks are counted, not compared; a file it left unfinished
// (it crashed) must be refused.
TEST(ReadEdsk, ReadsLibdsksExtendedDskOfEachImageAsTheOriginal) {
  const std::string path = test::FindProgram("dsktrans");
  if (path.empty()) GTEST_SKIP() << "dsktrans is not installed: no Extended DSK of libdsk's making to read";
  const std::string timeout = test::FindProgram("timeout");
  const std::string command =
      (timeout.empty() ? "" : timeout + " 60 ") + path + " -itype tele in.td0 -otype edsk out";
  const test::TempDir dir;
  std::size_t compared_in_all = 0;
  for (const test::NamedImage& source : Sources()) {
    SCOPED_TRACE(source.name);
    const DiskImage original = ReadDiskImage(source.image);
    const test::ProgramOutcome got = test::RunProgram(dir, source.name, "in.td0", source.image, command);
    std::cout << "note: dsktrans made an Extended DSK of " << source.name << ": " << test::DescribeOutcome(got);
    if (!got.output || got.output->empty()) {
      std::cout << "; nothing to read\n";
      continue;
    }
    const formats::ReadResult r = ReadEdsk(*got.output);
    if (!r.ok()) {
      // A dsktrans that dies leaves its file unfinished: track blocks after
      // a disk block whose table it never wrote.
      EXPECT_NE(got.status, 0) << FailureText(r);
      EXPECT_EQ(r.failure->code, static_cast<int>(EdskError::kUnlistedTrack));
      std::cout << "; not read, unfinished: " << FailureText(r) << "\n";
      continue;
    }
    EXPECT_TRUE(r.losses.empty()) << test::LossText(r.losses);
    std::size_t compared = 0, its_own = 0;
    for (const TrackInfo& track : r.disk.tracks) {
      const auto at = std::find_if(original.tracks.begin(), original.tracks.end(), [&](const TrackInfo& t) {
        return t.cylinder == track.cylinder && t.head() == track.head();
      });
      for (const SectorInfo& s : track.sectors) {
        const SectorInfo* same = nullptr;
        if (at != original.tracks.end()) {
          for (const SectorInfo& o : at->sectors) {
            if ((o.flags & 0x40) == 0 && o.id_cylinder == s.id_cylinder && o.id_side == s.id_side &&
                o.id_sector == s.id_sector && same == nullptr) {
              same = &o;
            }
          }
        }
        if (same == nullptr) {
          ++its_own;
          continue;
        }
        SCOPED_TRACE("cylinder " + std::to_string(track.cylinder) + " head " + std::to_string(track.head()) +
                     " sector " + std::to_string(s.id_sector));
        EXPECT_EQ(s.size_code, same->size_code);
        EXPECT_EQ(s.has_data, same->has_data);
        const auto ours = r.disk.Data(s), theirs = original.Data(*same);
        EXPECT_TRUE(std::equal(ours.begin(), ours.end(), theirs.begin(), theirs.end()));
        ++compared;
      }
    }
    if (got.status == 0) {
      EXPECT_GT(compared, 0u) << "a whole Extended DSK with no sector of the original's";
    }
    std::cout << "; " << r.disk.tracks.size() << " tracks, " << compared << " sectors as the original's";
    if (its_own != 0) std::cout << ", " << its_own << " of its own geometry the original lacks";
    std::cout << "\n";
    compared_in_all += compared;
  }
  EXPECT_GT(compared_in_all, 0u) << "no sector of libdsk's Extended DSKs was compared";
}

}  // namespace
}  // namespace td0
