/*
 * Checks ReadDiskImage, which turns the bytes of an image into a DiskImage of header, comment,
 * tracks and sectors. Images are put together record by record with ImageBuilder, sometimes
 * altered by a byte, and then read. The tests compare the model with the fields that went in, with
 * what ReadTeledisk accepts, and with the image itself after WriteBack has rebuilt it from the
 * model. A wrong check is recorded in the mismatches and does not stop loading, while a structural
 * fault shows in how the walk through the records ended.
 */
#include "teledisk/model.h"

#include <gtest/gtest.h>

#include <map>
#include <string_view>
#include <tuple>

#include "teledisk/blob_reader.h"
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

// The mismatches for a failure message: place, track, sector, stored, computed.
std::string Listed(const std::vector<CheckMismatch>& mismatches) {
  std::string text;
  for (const auto& m : mismatches) {
    // The place is printed as the number of its enumerator. An image without mismatches gives an
    // empty string.
    text += "place " + std::to_string(static_cast<int>(m.place)) + " track " + std::to_string(m.track) + " sector " +
            std::to_string(m.sector) + ": stored " + std::to_string(m.check.stored) + ", computed " +
            std::to_string(m.check.computed) + "; ";
  }
  return text;
}

HeaderFields WithComment() {
  HeaderFields h;
  // The top bit of the stepping byte announces a comment record straight after the header, so an
  // image built with these fields must add one before its first track.
  h.stepping = 0x80;
  return h;
}

TEST(ReadDiskImage, DecodesTheHeaderFields) {
  struct Case {
    const char* name;
    HeaderFields fields;
    bool compress;
    Compression compression;
    int kbps;
    bool single_density;
  };
  HeaderFields fm500;
  // The low bits choose the rate and the top bit means single density, so 0x82 reads as 500 kbps
  // FM. Rate 1 below is 300 kbps, and 3 has no rate and reads as 0.
  fm500.data_rate = 0x82;
  fm500.drive_type = 4;
  fm500.stepping = 0x81;  // double step, and a comment
  fm500.dos_allocation = 1;
  fm500.sides = 2;
  HeaderFields v20;
  v20.version = 20;
  v20.data_rate = 1;
  HeaderFields v11;
  v11.version = 11;
  v11.data_rate = 3;
  const Case cases[] = {
      {"plain 2.1", {}, false, Compression::kNone, 250, false},
      {"FM 500 kbps", fm500, false, Compression::kNone, 500, true},
      {"td 2.0", v20, true, Compression::kLzssHuffman, 300, false},
      {"td 1.1", v11, true, Compression::kLzw, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuilder b(test::Checks::kComputed);
    b.Header(c.fields);
    // Needed whenever the flag is set, since the reader would otherwise take the track header for
    // the start of a comment.
    if (c.fields.stepping & 0x80) b.Comment("x");
    b.Track(1, 0, 0).Sector(0, 0, 1, 0).RawBlock(Ramp(128)).EndMarker();
    const Bytes image = c.compress ? test::CompressImage(b.Build()) : b.Build();
    const DiskImage got = ReadDiskImage(image);
    ASSERT_TRUE(got.loads);
    EXPECT_EQ(got.header.compression, c.compression);
    EXPECT_EQ(got.header.fields.version, c.fields.version);
    EXPECT_EQ(got.header.data_rate_kbps(), c.kbps);
    EXPECT_EQ(got.header.single_density(), c.single_density);
    EXPECT_EQ(got.header.fields.drive_type, c.fields.drive_type);
    EXPECT_EQ(got.header.stepping(), c.fields.stepping & 0x7F);
    EXPECT_EQ(got.header.fields.has_comment(), (c.fields.stepping & 0x80) != 0);
    EXPECT_EQ(got.header.fields.dos_allocation, c.fields.dos_allocation);
    EXPECT_EQ(got.header.fields.sides, c.fields.sides);
    // Every byte as stored.
    std::uint8_t written[kImageHeaderSize];
    // Writing the decoded fields again must give the stored header bytes, signature included, so
    // the model may not normalise a field while reading it. This holds for the compressed cases
    // too.
    PutImageHeader(written, got.header.fields);
    EXPECT_EQ(Bytes(written, written + kImageHeaderSize), Bytes(image.begin(), image.begin() + kImageHeaderSize));
    EXPECT_TRUE(got.mismatches.empty()) << Listed(got.mismatches);
    // Counts the body without the header, and stays 0 when nothing had to be expanded.
    EXPECT_EQ(got.expanded_size, c.compress ? b.Body().size() : 0u);
  }
}

TEST(ReadDiskImage, ReadsTheCommentDateAndLines) {
  // Comment header: check, length 12, then 1993-11-02 14:05:09 with a 0-based month.
  const Bytes text = {'o', 'n', 'e', 0, 0, 't', 'h', 'r', 'e', 'e', 0, 0};
  ImageBuilder b;
  b.Header(WithComment()).Raw({0, 0, 12, 0, 93, 10, 2, 14, 5, 9}).Raw(text);
  b.Track(1, 0, 0).Sector(0, 0, 1, 0).RawBlock(Ramp(128));
  const DiskImage got = ReadDiskImage(b.Build());
  ASSERT_TRUE(got.comment);
  const CommentTime& t = got.comment->time;
  EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute, t.second}),
            std::vector<int>({1993, 11, 2, 14, 5, 9}));
  // Each zero byte ends a line, so two in a row after "one" leave an empty line between the texts,
  // but the zeros that end the comment add no empty lines.
  EXPECT_EQ(got.comment->lines, std::vector<std::string>({"one", "", "three"}));
  EXPECT_FALSE(got.comment->cut_short);
  EXPECT_TRUE(got.loads);

  // No text and nothing but zeros both give no lines, not one empty line.
  EXPECT_EQ(SplitCommentLines({}), std::vector<std::string>{});
  const Bytes zeros = {0, 0};
  EXPECT_EQ(SplitCommentLines(zeros), std::vector<std::string>{});
}

TEST(ReadDiskImage, KeepsEachSectorsFlagsAndWhetherItCarriesData) {
  struct Case {
    std::uint8_t size_code, flags;
    bool has_data;
  };
  // Flags 0x10 and 0x20 each mean that no data block follows, and so does size code 8 even with no
  // flag set. The other flags here, 0x40 and 0x88 among them, leave the data in place.
  const Case cases[] = {
      {1, 0x00, true}, {1, 0x01, true}, {1, 0x02, true}, {1, 0x04, true},  {1, 0x10, false},
      {1, 0x20, false}, {1, 0x40, true}, {8, 0x00, false}, {1, 0x88, true},
  };
  ImageBuilder b;
  b.Header().Track(static_cast<std::uint8_t>(std::size(cases)), 0, 0);
  std::uint8_t id = 1;
  for (const auto& c : cases) {
    b.Sector(0, 0, id++, c.size_code, c.flags);
    // A block is added only where the reader will look for one; a surplus or absent block would
    // shift every header after it. The 128 pairs fill the 256 bytes of size code 1.
    if (c.has_data) b.RepeatBlock(128, 0xE5, 0xE5);
  }
  const DiskImage got = ReadDiskImage(b.Build());
  ASSERT_EQ(got.tracks.size(), 1u);
  ASSERT_EQ(got.tracks[0].sectors.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const SectorInfo& s = got.tracks[0].sectors[i];
    EXPECT_EQ(s.flags, cases[i].flags) << i;
    EXPECT_EQ(s.has_data, cases[i].has_data) << i;
    EXPECT_EQ(s.data_length, cases[i].has_data ? 256u : 0u) << i;
    if (s.has_data) {
      EXPECT_EQ(s.encoding, 1) << i;
    }
  }
}

// Offsets into the image below: header check 10, comment check 12, comment
// text 22, track header 24 (its check 27), sector header 28 (its data check
// 33), data block 34 with the raw data from 37.
Bytes CheckedImage() {
  // The header and comment checks take two bytes, the track and sector data checks one. The raw
  // data of 128 bytes runs from 37 to 164, so offset 100 falls inside it.
  return ImageBuilder(test::Checks::kComputed)
      .Header(WithComment())
      .Comment("hi")
      .Track(1, 2, 1)
      .Sector(2, 1, 7, 0)
      .RawBlock(Ramp(128))
      .EndMarker()
      .Build();
}

TEST(ReadDiskImage, FindsEveryAlteredCheckAndStillLoads) {
  const DiskImage clean = ReadDiskImage(CheckedImage());
  ASSERT_TRUE(clean.loads);
  ASSERT_TRUE(clean.mismatches.empty()) << Listed(clean.mismatches);

  // Gives the check expected after its own byte was altered. A two-byte check is stored low byte
  // first, so changing the byte at its offset flips only low bits, the same as this XOR on the
  // whole value.
  const auto changed = [](std::uint16_t check) { return static_cast<std::uint16_t>(check ^ 0x5A); };
  struct Case {
    const char* name;
    std::size_t offset;  // the byte changed
    CheckMismatch::Place place;
    std::uint16_t stored;  // the check stored after the change
  };
  // Altering a check changes the stored value, while altering a byte it covers leaves the stored
  // value alone and moves the computed one. Each case changes one byte and must give exactly one
  // mismatch.
  const Case cases[] = {
      {"header check", 10, CheckMismatch::Place::kHeader, changed(clean.header.check.stored)},
      {"header field", 6, CheckMismatch::Place::kHeader, clean.header.check.stored},
      {"comment date", 18, CheckMismatch::Place::kComment, clean.comment->check.stored},
      {"comment text", 23, CheckMismatch::Place::kComment, clean.comment->check.stored},
      {"track check", 27, CheckMismatch::Place::kTrack, changed(clean.tracks[0].check.stored)},
      {"data check", 33, CheckMismatch::Place::kSectorData, changed(clean.tracks[0].sectors[0].check.stored)},
      {"data byte", 100, CheckMismatch::Place::kSectorData, clean.tracks[0].sectors[0].check.stored},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for every case, so that alterations do not add up.
    Bytes image = CheckedImage();
    image[c.offset] ^= 0x5A;
    const DiskImage got = ReadDiskImage(image);
    EXPECT_TRUE(got.loads);
    ASSERT_EQ(got.mismatches.size(), 1u);
    const CheckMismatch& m = got.mismatches[0];
    EXPECT_EQ(m.place, c.place);
    // The only track and sector, where they apply.
    EXPECT_EQ(m.track, 0u);
    EXPECT_EQ(m.sector, 0u);
    EXPECT_EQ(m.check.stored, c.stored);
    EXPECT_NE(m.check.stored, m.check.computed);
  }
}

// Both sectors carry the number 5, so only the index within the track can tell them apart; the
// mismatch must give index 1, not the sector's number.
TEST(ReadDiskImage, PlacesAMismatchAtItsEntryInTheTrack) {
  Bytes image = ImageBuilder(test::Checks::kComputed)
                    .Header()
                    .Track(2, 0, 0x80)
                    .Sector(0, 0, 5, 0).RawBlock(Fill(128, 1))
                    .Sector(0, 0, 5, 0, 0x01).RawBlock(Fill(128, 2))
                    .Build();
  // No end marker was added, so the last byte of the image is the last data byte of the second
  // sector.
  image.back() ^= 1;
  const DiskImage got = ReadDiskImage(image);
  ASSERT_EQ(got.mismatches.size(), 1u);
  EXPECT_EQ(got.mismatches[0].place, CheckMismatch::Place::kSectorData);
  EXPECT_EQ(got.mismatches[0].track, 0u);
  EXPECT_EQ(got.mismatches[0].sector, 1u) << "the second sector 5";
}

// Whatever the bytes, the model accepts and refuses what the reader does.
TEST(ReadDiskImage, AgreesWithTheReaderOnMalformedImages) {
  // One good track to put before the damage, so that these images fail or end only after some
  // sectors have been read.
  const auto one = [] { return ImageBuilder().Header().Track(1, 0, 0).Sector(0, 0, 1, 0).RawBlock(Ramp(128)); };
  HeaderFields volume;
  volume.volume_sequence = 1;
  HeaderFields version;
  version.version = 22;
  HeaderFields mixed;
  mixed.signature[1] = 'd';
  struct Case {
    const char* name;
    Bytes image;
    // Empty when the image is refused before the walk through its tracks begins, as for a bad
    // signature, a later volume, an unsupported version or a comment header that is cut.
    std::optional<WalkEnd> end;
  };
  // Size code 0 asks for 128 bytes, so a raw block of 127 is bad, as is an encoding of 3. Records
  // that run past the input are cut short, while input ending exactly between tracks is a plain
  // end of data.
  const Case cases[] = {
      {"empty", {}, std::nullopt},
      {"Td", ImageBuilder().Header(mixed).Build(), std::nullopt},
      {"volume 1", ImageBuilder().Header(volume).Build(), std::nullopt},
      {"version 22", ImageBuilder().Header(version).Build(), std::nullopt},
      {"header only", ImageBuilder().Header().Build(), WalkEnd::kEndOfData},
      {"marker first", ImageBuilder().Header().Raw({0x00, 0xFF}).Build(), WalkEnd::kMarker},
      {"comment header cut", ImageBuilder().Header(WithComment()).Raw({0, 0, 3}).Build(), std::nullopt},
      {"comment past the end", ImageBuilder().Header(WithComment()).CommentHeader(99).Raw({1, 0, 0, 0}).Build(),
       WalkEnd::kCutShort},
      {"track header cut", one().Raw({1, 1, 0}).Build(), WalkEnd::kCutShort},
      {"sector header cut", one().Raw({1, 1, 0, 0, 1, 1, 1}).Build(), WalkEnd::kCutShort},
      {"block too short", one().Track(1, 1, 0).Sector(1, 0, 1, 0).RawBlock(Ramp(127)).Build(), WalkEnd::kBadBlock},
      {"encoding 3", one().Track(1, 1, 0).Sector(1, 0, 1, 0).Raw({2, 0, 3, 0}).Build(), WalkEnd::kBadBlock},
      {"no end marker", one().Build(), WalkEnd::kEndOfData},
      {"empty track", one().Track(0, 1, 0).EndMarker().Build(), WalkEnd::kMarker},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DiskImage got = ReadDiskImage(c.image);
    const ReadResult read = ReadTeledisk(c.image);
    EXPECT_EQ(got.end, c.end);
    EXPECT_EQ(got.loads, read.ok());
    EXPECT_EQ(got.error, read.error);
    if (read.ok()) {
      // Accepting the same images is not enough: where the reader succeeds, its blob must hold as
      // many sectors as the model counts.
      EXPECT_EQ(got.sector_count(), test::ParseDiskBlob(read.blob).size());
    }
  }
}

TEST(ReadDiskImage, CountsTheBytesAfterTheEndMarker) {
  const Bytes image = ImageBuilder().Header().Track(1, 0, 0).Sector(0, 0, 1, 0).RawBlock(Ramp(128))
                          .EndMarker().Raw({1, 2, 3, 4, 5}).Build();
  const DiskImage got = ReadDiskImage(image);
  EXPECT_EQ(got.end, WalkEnd::kMarker);
  // The marker itself is not counted, only the five bytes behind it.
  EXPECT_EQ(got.trailing_bytes, 5u);
  ASSERT_EQ(got.tracks.size(), 1u);
  // Track offsets count from the end of the image header, so the first track of an image without a
  // comment is at 0.
  EXPECT_EQ(got.tracks[0].offset, 0u);
  const auto data = got.Data(got.tracks[0].sectors[0]);
  EXPECT_EQ(Bytes(data.begin(), data.end()), Ramp(128));
}

// The image written back from its model alone, each block in the encoding it
// had: raw as its data, a pattern as its first two bytes repeated. (Runs are
// not kept, only what they expand to.)
Bytes WriteBack(const DiskImage& disk) {
  // Records go out in the order they are read: header, comment, each track with its sectors, then
  // the marker. The model must have been read with its data kept, because the pattern branch takes
  // two bytes from it.
  Bytes out(kImageHeaderSize);
  PutImageHeader(out.data(), disk.header.fields);
  if (disk.comment) {
    out.resize(out.size() + kCommentHeaderSize);
    // The space is added first and the address taken afterwards, since growing the vector may move
    // its bytes. The track and sector headers below follow the same order.
    PutCommentHeader(out.data() + out.size() - kCommentHeaderSize, disk.comment->fields);
    out.insert(out.end(), disk.comment->text.begin(), disk.comment->text.end());
  }
  for (const TrackInfo& track : disk.tracks) {
    out.resize(out.size() + kTrackHeaderSize);
    // The stored check is written, not a computed one, so an image with a wrong check would come
    // back unchanged too. The header has one byte for it, hence the cast.
    PutTrackHeader(out.data() + out.size() - kTrackHeaderSize,
                   {track.sector_count, track.cylinder, track.side, static_cast<std::uint8_t>(track.check.stored)});
    for (const SectorInfo& s : track.sectors) {
      out.resize(out.size() + kSectorHeaderSize);
      PutSectorHeader(out.data() + out.size() - kSectorHeaderSize,
                      {s.id_cylinder, s.id_side, s.id_sector, s.size_code, s.flags, s.data_check});
      // A sector without data has a header and nothing else; not even an empty block may follow.
      if (!s.has_data) continue;
      const auto data = disk.Data(s);
      const auto le16 = [&](std::size_t v) {
        out.insert(out.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
      };
      if (s.encoding == 1) {
        // The length leaves out its own two bytes: one for the encoding, two for the pair count
        // and two for the pattern make 5.
        le16(5);
        out.push_back(1);
        // Counts pairs, not bytes: a sector of 512 bytes gives 256.
        le16(data.size() / 2);
        out.insert(out.end(), data.begin(), data.begin() + 2);
      } else {
        // One more than the data for the encoding byte, so 128 bytes are stored with length 129.
        le16(data.size() + 1);
        out.push_back(0);
        out.insert(out.end(), data.begin(), data.end());
      }
    }
  }
  // Written only if the walk met a marker, so an image that simply ended does not gain one.
  if (disk.end == WalkEnd::kMarker) out.insert(out.end(), {0xFF, 0, 0, 0});
  return out;
}

TEST(ReadDiskImage, HoldsWhatReCreatingTheImageTakes) {
  HeaderFields h = WithComment();
  h.check_signature = 0x5C;
  h.data_rate = 0x81;
  h.dos_allocation = 3;
  // Uses only raw and pattern blocks, the two forms WriteBack can reproduce byte for byte. The
  // comment's length is given explicitly because a zero byte inside the literal would otherwise
  // end it.
  const Bytes image = ImageBuilder(test::Checks::kComputed)
                          .Header(h)
                          .Comment(std::string_view("two\0lines\xE9\0\0", 12))
                          .Track(3, 0, 0x80)
                          .Sector(0, 0, 1, 1, 0x04).RawBlock(Ramp(256))
                          .Sector(0, 0, 2, 1, 0x20, 0x9D)
                          .Sector(0, 0, 3, 2, 0x02).RepeatBlock(256, 0xE5, 0xF6)
                          .Track(1, 1, 1)
                          .Sector(1, 1, 1, 0).RawBlock(Fill(128, 0x77))
                          .EndMarker()
                          .Build();
  const DiskImage disk = ReadDiskImage(image);
  ASSERT_TRUE(disk.loads);
  EXPECT_TRUE(disk.mismatches.empty());
  ASSERT_TRUE(disk.comment);
  EXPECT_EQ(disk.comment->text, (Bytes{'t', 'w', 'o', 0, 'l', 'i', 'n', 'e', 's', 0xE9, 0, 0}));
  EXPECT_EQ(disk.comment->lines, (std::vector<std::string>{"two", "lines\xE9"}));
  // This sector's flag 0x20 means no data, so nothing can be checked against the byte, yet it has
  // to survive for the image to be rebuilt.
  EXPECT_EQ(disk.tracks.at(0).sectors.at(1).data_check, 0x9D) << "kept without data";
  EXPECT_EQ(disk.tracks[0].sectors[2].encoding, 1);
  EXPECT_EQ(WriteBack(disk), image) << test::HexDiff(image, WriteBack(disk));

  // Without the data: every other field and every check the same.
  const DiskImage lean = ReadDiskImage(image, {.keep_data = false});
  EXPECT_TRUE(lean.data.empty());
  ASSERT_EQ(lean.tracks.size(), disk.tracks.size());
  for (std::size_t t = 0; t < disk.tracks.size(); ++t) {
    ASSERT_EQ(lean.tracks[t].sectors.size(), disk.tracks[t].sectors.size());
    for (std::size_t i = 0; i < disk.tracks[t].sectors.size(); ++i) {
      const SectorInfo& a = disk.tracks[t].sectors[i];
      const SectorInfo& b = lean.tracks[t].sectors[i];
      EXPECT_EQ(std::tie(a.data_length, a.check.stored, a.check.computed, a.encoding, a.data_check),
                std::tie(b.data_length, b.check.stored, b.check.computed, b.encoding, b.data_check));
      EXPECT_TRUE(lean.Data(b).empty());
    }
  }
  Bytes damaged = image;
  // The end marker takes the last four bytes, which makes the fifth from the end the last data
  // byte. The single mismatch shows that checks are computed even when the data is not kept.
  damaged[image.size() - 5] ^= 1;  // a byte of the last sector's data
  EXPECT_EQ(ReadDiskImage(damaged, {.keep_data = false}).mismatches.size(), 1u);
}

// The comments of the real images that carry one, as their makers dated them.
TEST(ReadDiskImage, RealImagesLoadWithTheirCommentsDated) {
  const std::vector<test::NamedImage> real = test::RealImages();
  if (real.empty()) GTEST_SKIP() << "no real images: ../shared/fixtures/td0 is absent";
  // Looked up by the name of each image found, so an entry whose image is absent is not a failure,
  // and images not listed are still checked for loading, marker and sector count.
  const std::map<std::string, int> comment_years = {
      {"otrona_util.td0", 1993}, {"hp4952_lib.td0", 2008}, {"hp4952_x25.td0", 2015}};
  int images = 0;
  for (const auto& [name, image] : real) {
    SCOPED_TRACE(name);
    const DiskImage got = ReadDiskImage(image);
    ASSERT_TRUE(got.loads);
    EXPECT_EQ(got.end, WalkEnd::kMarker);
    EXPECT_TRUE(got.mismatches.empty()) << Listed(got.mismatches);
    EXPECT_EQ(got.sector_count(), test::ParseDiskBlob(ReadTeledisk(image).blob).size());
    const auto year = comment_years.find(name);
    if (year != comment_years.end()) {
      ASSERT_TRUE(got.comment);
      EXPECT_EQ(got.comment->time.year, year->second);
      EXPECT_FALSE(got.comment->lines.empty());
    }
    ++images;
  }
  EXPECT_GT(images, 0);
}

}  // namespace
}  // namespace td0
