#include "teledisk/image_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "teledisk/crc16.h"
#include "tests/support/compressed_image.h"
#include "tests/support/disk_records.h"
#include "tests/support/image_builder.h"

namespace td0 {
namespace {

using test::Bytes;
using test::Fill;
using test::HeaderFields;
using test::ImageBuilder;
using test::Ramp;

// Everything the image recorded, as one text to compare: the header's
// fields, the comment, and each track and sector in order with its data.
// Leaves out what a rewrite makes anew: the signature and compression, check
// values, data block encodings, where things lie.
std::string Recorded(const DiskImage& d) {
  std::ostringstream s;
  const HeaderInfo& h = d.header;
  s << "version " << int(h.fields.version) << " rate " << int(h.fields.data_rate) << " drive "
    << int(h.fields.drive_type) << " stepping " << int(h.stepping()) << " dos " << int(h.fields.dos_allocation)
    << " sides " << int(h.fields.sides) << " checksig " << int(h.fields.check_signature) << "\n";
  if (d.comment) {
    const CommentTime& t = d.comment->time;
    s << "comment " << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":"
      << t.second << " length " << d.comment->fields.length << "\n";
    for (const auto& line : d.comment->lines) s << "  " << line << "\n";
  }
  for (const TrackInfo& track : d.tracks) {
    s << "track " << int(track.cylinder) << " " << int(track.side) << ":";
    for (const SectorInfo& sector : track.sectors) {
      s << " " << int(sector.id_cylinder) << "/" << int(sector.id_side) << "/" << int(sector.id_sector) << ":"
        << int(sector.size_code) << "f" << int(sector.flags);
      if (sector.has_data) {
        const auto data = d.Data(sector);
        s << "#" << std::hex << Crc16Via(Crc16Path::kTable, data) << std::dec << "(" << data.size() << ")";
      }
    }
    s << "\n";
  }
  s << "end " << (d.loads ? "loads" : "fails") << "\n";
  return s.str();
}

// The disk of `image` written back and read again.
struct Rewritten {
  DiskImage before, after;
  Bytes bytes;
};

Rewritten Rewrite(const Bytes& image, const ImageWriteOptions& options = {}) {
  Rewritten r{ReadDiskImage(image), {}, {}};
  r.bytes = TelediskImageBytes(r.before, options);
  r.after = ReadDiskImage(r.bytes);
  return r;
}

TEST(WriteTelediskImage, KeepsEveryFlagIdAndOddLayoutAndMakesChecksAnew) {
  HeaderFields header;
  header.version = 15;
  header.data_rate = 0x82;  // 500 kbps, FM
  header.drive_type = 4;
  header.stepping = 0x81;   // double steps, a comment
  header.dos_allocation = 1;
  header.sides = 2;
  header.check_signature = 0x5A;
  ImageBuilder b;  // checks as given: all of them wrong
  b.Header(header).Comment(std::string_view("first line\0second\0\0", 19));
  b.Track(7, 2, 0x80)
      .Sector(2, 0, 5, 1, 0x01).RawBlock(Ramp(256, 1))
      .Sector(2, 0, 5, 1, 0x02).RepeatBlock(128, 0xE5, 0xE5)
      .Sector(2, 0, 1, 1, 0x04).RunsBlock(std::vector<std::uint8_t>{1, 64, 0, 0, 0, 4, 1, 2, 3, 4, 1, 62, 9, 9})
      .Sector(2, 0, 9, 0, 0x10)
      .Sector(2, 0, 8, 2, 0x20)
      .Sector(7, 1, 3, 3, 0x40).RawBlock(Fill(1024, 0x00))
      .Sector(2, 0, 200, 9, 0x00);  // size code 9: no data block
  b.Track(2, 1, 0x81)
      .Sector(1, 1, 1, 0).RawBlock(Ramp(128, 7))
      .Sector(1, 1, 2, 6).RepeatBlock(4096, 0x12, 0x34);
  b.Track(0, 3, 0);
  b.EndMarker();
  const Rewritten r = Rewrite(b.Build());
  ASSERT_TRUE(r.before.loads);
  EXPECT_EQ(Recorded(r.after), Recorded(r.before));
  // Every check that failed covers bytes written as they were read: each
  // stays as stored, so the copy is as damaged as the image.
  std::vector<std::pair<CheckMismatch::Place, std::uint16_t>> before, after;
  for (const CheckMismatch& m : r.before.mismatches) before.emplace_back(m.place, m.check.stored);
  for (const CheckMismatch& m : r.after.mismatches) after.emplace_back(m.place, m.check.stored);
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(after, before);
  EXPECT_EQ(r.after.end, WalkEnd::kMarker);
  EXPECT_EQ(r.after.header.fields.signature[0], 'T');
}

TEST(WriteTelediskImage, CommentOptionsAndRawBlocks) {
  const Bytes image = ImageBuilder(test::Checks::kComputed)
                          .Header({.stepping = 0x80})
                          .Comment("old")
                          .Track(1, 0, 0)
                          .Sector(0, 0, 1, 2).RepeatBlock(256, 0, 0)
                          .EndMarker()
                          .Build();
  ImageWriteOptions none;
  none.comment = ImageWriteOptions::Comment::kNone;
  const Rewritten without = Rewrite(image, none);
  EXPECT_FALSE(without.after.comment);
  EXPECT_EQ(without.after.header.stepping(), 0);
  ImageWriteOptions replace;
  replace.comment = ImageWriteOptions::Comment::kReplace;
  replace.comment_text = {'n', 'e', 'w', 0, 'x'};
  replace.comment_time = {126, 11, 24, 8, 30, 0};
  const Rewritten replaced = Rewrite(image, replace);
  ASSERT_TRUE(replaced.after.comment);
  EXPECT_EQ(replaced.after.comment->lines, (std::vector<std::string>{"new", "x"}));
  EXPECT_EQ(replaced.after.comment->time.year, 2026);
  EXPECT_EQ(replaced.after.comment->time.month, 12);
  EXPECT_TRUE(replaced.after.mismatches.empty());

  ImageWriteOptions raw;
  raw.raw_blocks = true;
  ImageWriteStats stats;
  const Bytes bytes = TelediskImageBytes(ReadDiskImage(image), raw, &stats);
  EXPECT_EQ(stats.blocks[0], 1u);
  EXPECT_EQ(bytes.size(), 12u + 10 + 3 + 4 + 6 + 3 + 512 + 4);
  EXPECT_EQ(TelediskImageBytes(ReadDiskImage(image), {}).size(), 12u + 10 + 3 + 4 + 6 + 7 + 4);
}

// Every real image: written back, it records the same disk, and a plain one
// is no larger than Teledisk's own file.
TEST(WriteTelediskImage, RealImagesKeepTheirDiskAndTheirSize) {
  const std::vector<test::NamedImage> images = test::RealImages();
  if (images.empty()) GTEST_SKIP() << "no real images: ../shared/fixtures/td0 is absent";
  for (const auto& [name, image] : images) {
    SCOPED_TRACE(name);
    const Rewritten r = Rewrite(image);
    ASSERT_FALSE(r.bytes.empty());
    EXPECT_EQ(Recorded(r.after), Recorded(r.before));
    EXPECT_TRUE(r.after.mismatches.empty());
    if (image[0] == 'T') {
      EXPECT_LE(r.bytes.size(), image.size());
    } else {
      EXPECT_LE(r.bytes.size(), r.before.expanded_size + kImageHeaderSize);
    }
  }
}

// The image joined from the bytes and the data left in the disk.
Bytes Joined(const Bytes& bytes, const std::vector<DataInsert>& inserts) {
  Bytes joined;
  for (const auto span : JoinedSpans(bytes, inserts)) joined.insert(joined.end(), span.begin(), span.end());
  return joined;
}

// Read in place, `image` gives the same disk as read by copy (every field,
// every sector's data), and its bytes with the raw data left in the disk
// are the same bytes.
void ExpectInPlaceSame(const Bytes& image) {
  const DiskImage copied = ReadDiskImage(image);
  Bytes taken = image;
  LzhufDecoder decoder;
  const DiskImage in_place = ReadDiskImageInPlace(taken, decoder);
  EXPECT_TRUE(taken.empty());
  EXPECT_EQ(Recorded(in_place), Recorded(copied));
  EXPECT_EQ(in_place.loads, copied.loads);
  EXPECT_EQ(in_place.end, copied.end);
  EXPECT_EQ(in_place.mismatches.size(), copied.mismatches.size());
  EXPECT_EQ(in_place.salvage.has_value(), copied.salvage.has_value());
  ASSERT_EQ(in_place.tracks.size(), copied.tracks.size());
  std::size_t left = 0;
  for (std::size_t t = 0; t < copied.tracks.size(); ++t) {
    ASSERT_EQ(in_place.tracks[t].sectors.size(), copied.tracks[t].sectors.size());
    for (std::size_t i = 0; i < copied.tracks[t].sectors.size(); ++i) {
      const SectorInfo& a = copied.tracks[t].sectors[i];
      const SectorInfo& b = in_place.tracks[t].sectors[i];
      EXPECT_EQ(b.partial, a.partial);
      EXPECT_EQ(b.encoding, a.encoding);
      EXPECT_EQ(b.check.computed, a.check.computed);
      const auto x = copied.Data(a), y = in_place.Data(b);
      EXPECT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end()));
      left += b.in_source;
    }
  }
  EXPECT_EQ(in_place.data_size(), copied.data_size());
  // A raw block whole is left in the image, and its bytes are not copied.
  if (copied.header.compression == Compression::kNone && copied.loads) {
    EXPECT_GT(left, 0u);
  }
  if (!copied.header_read) return;
  std::vector<DataInsert> inserts;
  ImageWriteStats stats;
  const Bytes rest = TelediskImageBytes(in_place, {}, &stats, &inserts);
  const Bytes whole = TelediskImageBytes(copied, {});
  EXPECT_EQ(Joined(rest, inserts), whole);
  EXPECT_EQ(stats.bytes, whole.size());
  EXPECT_LE(rest.size(), whole.size());
}

TEST(ReadDiskImageInPlace, GivesTheSameDiskAndBytes) {
  ImageBuilder b;
  b.Header().Comment("in place");
  b.Track(4, 0, 0)
      .Sector(0, 0, 1, 2).RawBlock(Ramp(512, 3))
      .Sector(0, 0, 2, 1).RepeatBlock(128, 0xE5, 0xF6)
      .Sector(0, 0, 3, 1).RunsBlock(std::vector<std::uint8_t>{1, 64, 0, 0, 0, 4, 1, 2, 3, 4, 1, 62, 9, 9})
      .Sector(0, 0, 4, 0).RawBlock(Fill(128, 0x00));
  b.Track(1, 1, 0).Sector(1, 0, 1, 2).RawBlock(Ramp(512, 9));
  b.EndMarker();
  const Bytes plain = b.Build();
  {
    SCOPED_TRACE("plain");
    ExpectInPlaceSame(plain);
  }
  {
    SCOPED_TRACE("compressed");
    ExpectInPlaceSame(test::CompressImage(plain));
  }
  // Cut short inside the last raw block: that sector is partial, copied.
  for (const std::size_t cut : {plain.size() - 4, plain.size() - 200, std::size_t{20}, std::size_t{5}}) {
    SCOPED_TRACE(cut);
    ExpectInPlaceSame(Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(cut)));
  }
  for (const auto& [name, image] : test::RealImages()) {
    SCOPED_TRACE(name);
    ExpectInPlaceSame(image);
  }
}

}  // namespace
}  // namespace td0
