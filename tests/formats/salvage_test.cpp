// Damaged copies of real images (and of project-made images of the other
// formats): each read keeps what lies before the damage, names the place,
// and every output format carries the damage as damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/format.h"
#include "formats/teledisk.h"
#include "stream/byte_order.h"
#include "stream/memory_stream.h"
#include "teledisk/blob_reader.h"
#include "teledisk/model.h"
#include "teledisk/records.h"
#include "tests/support/disk_records.h"

namespace td0 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Record = Salvage::Record;

// Where the records of a plain image lie: the first of each kind after the
// first track (so that something is salvaged before it).
struct Places {
  std::optional<std::size_t> comment_text, track_header, sector_header, raw_block, pattern_block, runs_block;
};

Places FindPlaces(std::span<const std::uint8_t> image) {
  Places p;
  const ImageHeader header = ReadImageHeader(image.first<kImageHeaderSize>());
  std::size_t at = kImageHeaderSize;
  if (header.has_comment()) {
    const CommentHeader c = ReadCommentHeader(image.subspan(at).first<kCommentHeaderSize>());
    if (c.length > 2) p.comment_text = at + kCommentHeaderSize;
    at += kCommentHeaderSize + c.length;
  }
  for (std::size_t t = 0; at + kTrackHeaderSize <= image.size(); ++t) {
    const TrackHeader track = ReadTrackHeader(image.subspan(at).first<kTrackHeaderSize>());
    if (track.sector_count == kEndMarker || track.cylinder == kEndMarker) break;
    if (t > 0 && !p.track_header) p.track_header = at;
    at += kTrackHeaderSize;
    for (unsigned s = 0; s < track.sector_count && at + kSectorHeaderSize <= image.size(); ++s) {
      if (t > 0 && !p.sector_header) p.sector_header = at;
      const SectorHeader sector = ReadSectorHeader(image.subspan(at).first<kSectorHeaderSize>());
      at += kSectorHeaderSize;
      if (!SectorHasData(sector.size_code, sector.flags)) continue;
      const std::uint16_t length = GetLe16(image.data() + at);
      const std::uint8_t encoding = image[at + 2];
      std::optional<std::size_t>& kind = encoding == 0 ? p.raw_block : encoding == 1 ? p.pattern_block : p.runs_block;
      if (t > 0 && !kind) kind = at;
      at += 2 + (encoding == 1 ? 5u : length);
    }
  }
  return p;
}

// The salvaged disk is the original's up to the place: every track and
// sector before it the same, a partial sector the same as far as it was read.
void ExpectPrefix(const DiskImage& whole, const DiskImage& salvaged) {
  ASSERT_LE(salvaged.tracks.size(), whole.tracks.size());
  for (std::size_t t = 0; t < salvaged.tracks.size(); ++t) {
    const TrackInfo& a = whole.tracks[t];
    const TrackInfo& b = salvaged.tracks[t];
    ASSERT_EQ(a.cylinder, b.cylinder);
    ASSERT_EQ(a.side, b.side);
    ASSERT_LE(b.sectors.size(), a.sectors.size());
    if (t + 1 < salvaged.tracks.size()) {
      ASSERT_EQ(b.sectors.size(), a.sectors.size()) << "track " << t;
    }
    for (std::size_t i = 0; i < b.sectors.size(); ++i) {
      const SectorInfo& x = a.sectors[i];
      const SectorInfo& y = b.sectors[i];
      ASSERT_EQ(x.id_sector, y.id_sector);
      ASSERT_EQ(x.flags, y.flags);
      const auto d = whole.Data(x);
      const auto e = salvaged.Data(y);
      ASSERT_EQ(d.size(), e.size());
      const std::size_t same = y.partial ? y.data_read : d.size();
      ASSERT_TRUE(std::equal(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(same), e.begin()))
          << "track " << t << " sector " << i;
      if (y.partial) {
        ASSERT_TRUE(std::all_of(e.begin() + static_cast<std::ptrdiff_t>(same), e.end(), [](auto v) { return v == 0; }));
      }
    }
  }
}

// Every damaged sector of `disk`, written as `format` and read back, is
// still damaged there: a failed check or a CRC-error mark.
void ExpectDamageCarried(const DiskImage& disk, formats::FormatId id) {
  // A disk of no sector (a comment cut short) reads back as no disk.
  if (disk.sector_count() == 0) return;
  const formats::Format& format = formats::FormatOf(id);
  const formats::WriteResult written = format.write(disk, {});
  ASSERT_TRUE(written.ok()) << format.name;
  const formats::ReadResult back = format.read(written.output.bytes, {});
  ASSERT_TRUE(back.ok()) << format.name;
  std::size_t damaged = 0, carried = 0;
  for (std::size_t t = 0; t < disk.tracks.size(); ++t) {
    for (std::size_t i = 0; i < disk.tracks[t].sectors.size(); ++i) {
      const SectorInfo& s = disk.tracks[t].sectors[i];
      if (!s.data_damaged()) continue;
      const bool lost = std::any_of(written.output.losses.begin(), written.output.losses.end(),
                                    [&](const formats::LossEntry& e) { return e.track == t && e.sector == i; });
      if (lost) continue;
      ++damaged;
      for (const TrackInfo& track : back.disk.tracks) {
        if (track.cylinder != disk.tracks[t].cylinder || track.head() != disk.tracks[t].head()) continue;
        for (const SectorInfo& r : track.sectors) {
          if (r.id_sector != s.id_sector || !r.has_data) continue;
          const bool marked = (r.flags & kFlagCrcError) != 0 || !r.check.ok();
          carried += marked ? 1 : 0;
          break;
        }
      }
    }
  }
  EXPECT_EQ(carried, damaged) << format.name << ": every damaged sector stays damaged";
}

struct Damage {
  const char* what;
  std::optional<std::size_t> at;  // where: a cut there, or the byte changed
  enum { kCut, kFlip, kEncoding } how;
  // What the read gives: none for a failure, else the salvage's record (kOther: read whole).
  std::optional<Record> record;
};

TEST(Salvage, DamagedCopiesOfRealImagesKeepWhatLiesBeforeTheDamage) {
  std::size_t salvaged_images = 0;
  for (const test::NamedImage& real : test::SampleAndRealImages(std::string(TD0_SOURCE_DIR) + "/examples/sample.td0")) {
    SCOPED_TRACE(real.name);
    const DiskImage whole = ReadDiskImage(real.image);
    ASSERT_TRUE(whole.loads);
    const bool compressed = real.image[0] == 't';
    std::vector<Damage> cases;
    if (compressed) {
      // Inside the stream: the expansion's bytes before the end are read.
      for (const std::size_t percent : {30u, 60u, 99u}) {
        cases.push_back({"compressed stream cut", real.image.size() * percent / 100, Damage::kCut, Record::kOther});
      }
    } else {
      const Places p = FindPlaces(real.image);
      cases = {
          {"raw block cut", p.raw_block ? std::optional(*p.raw_block + 40) : std::nullopt, Damage::kCut,
           Record::kSectorData},
          {"pattern block cut", p.pattern_block ? std::optional(*p.pattern_block + 4) : std::nullopt, Damage::kCut,
           Record::kSectorData},
          {"runs block cut", p.runs_block ? std::optional(*p.runs_block + 6) : std::nullopt, Damage::kCut,
           Record::kSectorData},
          {"sector header cut", p.sector_header ? std::optional(*p.sector_header + 3) : std::nullopt, Damage::kCut,
           Record::kSectorHeader},
          {"track header cut", p.track_header ? std::optional(*p.track_header + 2) : std::nullopt, Damage::kCut,
           Record::kTrackHeader},
          {"comment cut", p.comment_text ? std::optional(*p.comment_text + 1) : std::nullopt, Damage::kCut,
           Record::kComment},
          {"comment header cut", p.comment_text ? std::optional(*p.comment_text - 4) : std::nullopt, Damage::kCut,
           Record::kComment},
          {"image header cut", 7, Damage::kCut, std::nullopt},
          {"zero length", 0, Damage::kCut, std::nullopt},
          {"raw data byte flipped", p.raw_block ? std::optional(*p.raw_block + 40) : std::nullopt, Damage::kFlip,
           Record::kOther},
          {"wrong data check", p.sector_header ? std::optional(*p.sector_header + 5) : std::nullopt, Damage::kFlip,
           Record::kOther},
          {"bad block encoding", p.raw_block ? std::optional(*p.raw_block + 2) : std::nullopt, Damage::kEncoding,
           Record::kSectorData},
      };
    }
    for (const Damage& d : cases) {
      if (!d.at) continue;
      SCOPED_TRACE(d.what);
      Bytes image = real.image;
      if (d.how == Damage::kCut) image.resize(*d.at);
      if (d.how == Damage::kFlip) image[*d.at] ^= 0x5A;
      if (d.how == Damage::kEncoding) image[*d.at] = 7;
      const formats::ReadResult r = formats::ReadTeledisk(image);
      // The plug-in's load refuses what a bad block or a pattern or runs block cut short leaves.
      const ReadResult load = ReadTeledisk(image);
      if (!d.record) {
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(load.ok());
        continue;
      }
      ASSERT_TRUE(r.ok());
      const DiskImage& disk = r.disk;
      if (*d.record == Record::kOther && d.how != Damage::kCut) {
        // Read whole: the damage is a check that fails.
        EXPECT_FALSE(disk.salvage.has_value());
        EXPECT_EQ(disk.tracks.size(), whole.tracks.size());
        EXPECT_FALSE(disk.mismatches.empty());
      } else {
        ASSERT_TRUE(disk.salvage.has_value());
        const Salvage& s = *disk.salvage;
        if (*d.record != Record::kOther) {
          EXPECT_EQ(s.record, *d.record);
        }
        EXPECT_EQ(s.in_expansion, compressed);
        if (d.how == Damage::kCut && !compressed) {
          EXPECT_EQ(s.cause, Salvage::Cause::kCutShort);
          EXPECT_EQ(s.offset, image.size());
          ExpectPrefix(whole, disk);
        }
        if (compressed) ExpectPrefix(whole, disk);
        if (d.how == Damage::kEncoding) {
          EXPECT_EQ(s.cause, Salvage::Cause::kBadRecord);
          EXPECT_EQ(s.offset, *d.at - 2);
          EXPECT_EQ(s.bytes_after, image.size() - s.offset);
          EXPECT_FALSE(load.ok());
        }
        if (s.record == Record::kSectorData) {
          ASSERT_LT(s.track, disk.tracks.size());
          ASSERT_LT(s.sector, disk.tracks[s.track].sectors.size());
          EXPECT_TRUE(disk.tracks[s.track].sectors[s.sector].partial);
        }
        ++salvaged_images;
      }
      for (const auto id : {formats::FormatId::kTeledisk, formats::FormatId::kImageDisk,
                            formats::FormatId::kExtendedDsk, formats::FormatId::kHfe}) {
        // The formats' own limits (sizes, sectors a track) aside, which their tests cover.
        if (formats::FormatOf(id).write(disk, {}).ok()) ExpectDamageCarried(disk, id);
      }
    }
  }
  EXPECT_GT(salvaged_images, 0u);
}

// The other formats' readers, over copies of the sample written by the project.
TEST(Salvage, OtherFormatsCutShortKeepWhatLiesBeforeTheCut) {
  const DiskImage sample = ReadDiskImage(test::ReadFileBytes(std::string(TD0_SOURCE_DIR) + "/examples/sample.td0"));
  ASSERT_TRUE(sample.loads);
  const formats::Format& imd = formats::FormatOf(formats::FormatId::kImageDisk);
  const Bytes file = imd.write(sample, {}).output.bytes;
  struct Case {
    const char* what;
    std::size_t keep;  // bytes of the file kept
    bool partial;      // the last sector kept in part
  };
  const Case cases[] = {
      {"inside a sector's data", file.size() - 7, true},
      {"inside a track's head", file.size() / 2, false},
      {"not an image", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.keep));
    const formats::ReadResult r = imd.read(cut, {});
    if (c.keep < 4) {
      EXPECT_FALSE(r.ok());
      continue;
    }
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.disk.salvage.has_value());
    EXPECT_EQ(r.disk.salvage->offset, cut.size());
    const formats::ReadResult whole = imd.read(file, {});
    ExpectPrefix(whole.disk, r.disk);
    if (c.partial) {
      EXPECT_TRUE(r.disk.tracks.back().sectors.back().partial);
    }
    for (const auto id : {formats::FormatId::kTeledisk, formats::FormatId::kImageDisk,
                          formats::FormatId::kExtendedDsk, formats::FormatId::kHfe}) {
      ExpectDamageCarried(r.disk, id);
    }
  }
}

}  // namespace
}  // namespace td0
