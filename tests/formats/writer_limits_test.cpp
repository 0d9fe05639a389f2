// Every writer at its format's limits: a track's sector count where a
// format stores it in a byte (Teledisk's FF is its end marker, ImageDisk's
// count has no 256), an HFE track's 16-bit length, Teledisk's 16-bit
// comment length, and a disk read without its data, which no writer has
// anything to write of.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/disk_builder.h"
#include "formats/edsk.h"
#include "formats/format.h"
#include "formats/hfe.h"
#include "formats/imd.h"
#include "formats/raw.h"
#include "formats/system34.h"
#include "formats/teledisk.h"
#include "stream/byte_order.h"
#include "tests/formats/hfe_decoder.h"
#include "tests/formats/model_text.h"
#include "tests/support/image_builder.h"

namespace td0 {
namespace {

using formats::DiskBuilder;
using formats::Format;
using formats::FormatId;
using formats::Loss;
using formats::SectorId;
using formats::WriteError;
using formats::WriteOptions;
using formats::WriteResult;
using test::Bytes;
using test::Ramp;

// One track on cylinder 0 of `sectors` sectors of 128 << size_code bytes
// (IDs 0, 1, ..., the data different in each), then one of a sector on
// cylinder 1, which a count misread as an end marker would lose.
DiskImage DiskWithTrackOf(std::size_t sectors, std::uint8_t size_code = 0) {
  DiskBuilder b;
  b.AddTrack(0, 0);
  for (std::size_t r = 0; r < sectors; ++r) {
    const auto id = static_cast<std::uint8_t>(r);
    b.AddSector({0, 0, id, size_code}, 0, Ramp(std::size_t{128} << size_code, id));
  }
  b.AddTrack(1, 0);
  b.AddSector({1, 0, 1, 0}, 0, Ramp(128, 7));
  return b.Finish({}, std::nullopt, 0);
}

WriteResult WriteAs(FormatId id, const DiskImage& disk, const WriteOptions& options = {}) {
  return formats::FormatOf(id).write(disk, options);
}

TEST(WriterLimits, EveryWriterRefusesADiskReadWithoutItsData) {
  // A regular disk, so that a raw image holds it too.
  DiskBuilder b;
  for (std::uint8_t c = 0; c < 2; ++c) {
    b.AddTrack(c, 0);
    for (std::uint8_t r = 1; r <= 9; ++r) b.AddSector({c, 0, r, 2}, 0, Ramp(512, r));
  }
  const Bytes image = WriteAs(FormatId::kTeledisk, b.Finish({}, std::nullopt, 0)).output.bytes;
  ASSERT_FALSE(image.empty());
  formats::ReadOptions without;
  without.keep_data = false;
  const formats::ReadResult read = formats::ReadTeledisk(image, without);
  ASSERT_TRUE(read.ok());
  ASSERT_FALSE(read.disk.holds_data());
  for (const Format& format : formats::Formats()) {
    SCOPED_TRACE(format.name);
    const WriteResult r = format.write(read.disk, {});
    EXPECT_EQ(r.error, WriteError::kDataNotKept);
    EXPECT_TRUE(r.output.bytes.empty());
  }
  WriteOptions compressed;
  compressed.compress = true;
  EXPECT_EQ(WriteAs(FormatId::kTeledisk, read.disk, compressed).error, WriteError::kDataNotKept);
  EXPECT_TRUE(formats::WriteImd(read.disk).bytes.empty());
  EXPECT_TRUE(formats::WriteEdsk(read.disk).bytes.empty());
  EXPECT_TRUE(formats::WriteHfe(read.disk).bytes.empty());
  // The same file read with its data is no such disk to any writer (an
  // SCL refuses it for another reason: it is no TR-DOS disk).
  const formats::ReadResult whole = formats::ReadTeledisk(image);
  for (const Format& format : formats::Formats()) {
    SCOPED_TRACE(format.name);
    const WriteResult r = format.write(whole.disk, {});
    EXPECT_NE(r.error, WriteError::kDataNotKept);
    if (r.ok()) {
      EXPECT_FALSE(r.output.bytes.empty());
    }
  }
}

// Teledisk refuses the whole image: it is the format kept whole, and a cut
// track would pass for the disk. The formats that lose what they cannot
// carry keep what their count holds and name the rest.
TEST(WriterLimits, ATrackOf255Or256SectorsIsNeverWrittenWithACountThatMisreads) {
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "plain");
    WriteOptions options;
    options.compress = compress;
    const WriteResult most = WriteAs(FormatId::kTeledisk, DiskWithTrackOf(254), options);
    ASSERT_TRUE(most.ok());
    const formats::ReadResult back = formats::ReadTeledisk(most.output.bytes);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(test::ModelText(back.disk), test::ModelText(DiskWithTrackOf(254)));
    for (const std::size_t sectors : {std::size_t{255}, std::size_t{256}}) {
      SCOPED_TRACE(sectors);
      const WriteResult r = WriteAs(FormatId::kTeledisk, DiskWithTrackOf(sectors), options);
      EXPECT_EQ(r.error, WriteError::kTrackFull);
      EXPECT_TRUE(r.output.bytes.empty());
    }
  }

  // ImageDisk: a count of 255 is a count; the 256th sector has none.
  for (const std::size_t sectors : {std::size_t{255}, std::size_t{256}}) {
    SCOPED_TRACE(sectors);
    const formats::FormatOutput out = formats::WriteImd(DiskWithTrackOf(sectors));
    const std::size_t head = std::find(out.bytes.begin(), out.bytes.end(), 0x1A) - out.bytes.begin() + 1;
    ASSERT_LT(head + 4, out.bytes.size());
    EXPECT_EQ(out.bytes[head + 3], 255) << "the first track's count";
    EXPECT_EQ(test::LossText(out.losses),
              sectors == 255 ? "" : test::LossText({{Loss::kTooManySectors, 0, formats::kWholeTrack, 255}}));
    const formats::ReadResult back = formats::ReadImd(out.bytes);
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(back.disk.tracks.size(), 2u) << "the track after the full one is read";
    EXPECT_EQ(back.disk.tracks[1].cylinder, 1);
    // The model holds what a Teledisk image can: 254 a track.
    EXPECT_EQ(back.disk.tracks[0].sectors.size(), 254u);
    EXPECT_EQ(test::LossText(back.losses), test::LossText({{Loss::kTooManySectors, 0, 254, 254}}));
  }

  // Extended DSK: a Track-Info block lists 29 sectors.
  const formats::FormatOutput dsk = formats::WriteEdsk(DiskWithTrackOf(255));
  EXPECT_EQ(test::LossText(dsk.losses), test::LossText({{Loss::kTooManySectors, 0, formats::kWholeTrack, 29}}));
  EXPECT_EQ(dsk.sectors, 29u + 1);

  // HFE has no count, only cells: 255 sectors of data are past any track it
  // holds, 255 IDs alone fit.
  const formats::FormatOutput hfe = formats::WriteHfe(DiskWithTrackOf(255));
  EXPECT_EQ(test::LossText(hfe.losses), test::LossText({{Loss::kTrackTooLarge, 0}}));
  DiskBuilder ids;
  ids.AddTrack(0, 0);
  for (std::size_t r = 0; r < 255; ++r) ids.AddSectorWithoutData({0, 0, static_cast<std::uint8_t>(r), 0}, 0x20);
  const formats::FormatOutput hfe_ids = formats::WriteHfe(ids.Finish({}, std::nullopt, 0));
  const test::DecodedHfe decoded = test::DecodeHfe(hfe_ids.bytes);
  ASSERT_EQ(decoded.error, "");
  ASSERT_EQ(decoded.tracks.size(), 1u);
  EXPECT_EQ(decoded.tracks[0][0].sectors.size(), 255u);

  // A raw image has no count: 255 sectors a track read back as they were.
  DiskBuilder regular;
  regular.AddTrack(0, 0);
  for (std::size_t r = 1; r <= 255; ++r) {
    regular.AddSector({0, 0, static_cast<std::uint8_t>(r), 0}, 0, Ramp(128, static_cast<std::uint8_t>(r)));
  }
  const DiskImage disk = regular.Finish({}, std::nullopt, 0);
  const WriteResult raw = WriteAs(FormatId::kRaw, disk);
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(raw.output.bytes, disk.data);
  formats::ReadOptions geometry;
  geometry.geometry = formats::Geometry{1, 1, 255, 128, 1};
  const formats::ReadResult raw_back = formats::ReadRaw(raw.output.bytes, geometry);
  ASSERT_TRUE(raw_back.ok());
  EXPECT_EQ(raw_back.disk.data, disk.data);
  EXPECT_EQ(raw_back.disk.tracks[0].sectors.size(), 255u);
}

// The length field of an HFE track counts both sides' cells in 16 bits, so
// a side holds at most 32767 bytes of them; a longer track is left out, not
// written with a length that wraps.
TEST(WriterLimits, AnHfeTrackNearTheSixteenBitLengthIsWrittenWholeOrLeftOut) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> size_codes;  // the first track's sectors
    bool fits;
  };
  const Case cases[] = {
      {"3 x 4096", {5, 5, 5}, true},
      {"3 x 4096, 6 x 512 and 128: just under", {5, 5, 5, 2, 2, 2, 2, 2, 2, 0}, true},
      {"5 x 4096: between the limit of a side and twice it", {5, 5, 5, 5, 5}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskBuilder b;
    b.AddTrack(0, 0);
    std::vector<Bytes> data;
    for (std::size_t i = 0; i < c.size_codes.size(); ++i) {
      const auto r = static_cast<std::uint8_t>(i + 1);
      data.push_back(Ramp(std::size_t{128} << c.size_codes[i], r));
      b.AddSector({0, 0, r, c.size_codes[i]}, 0, data.back());
    }
    std::vector<formats::TrackSector> layout(c.size_codes.size());
    for (std::size_t i = 0; i < c.size_codes.size(); ++i) {
      layout[i].sector = static_cast<std::uint8_t>(i + 1);
      layout[i].size_code = c.size_codes[i];
      layout[i].data = data[i];
    }
    b.AddTrack(1, 0);
    b.AddSector({1, 0, 1, 2}, 0, Ramp(512, 3));
    const DiskImage disk = b.Finish({}, std::nullopt, 0);
    const std::size_t need = 2 * formats::TrackBytesNeeded(formats::CellEncoding::kMfm, layout);
    // The cases stand where they say.
    EXPECT_EQ(need <= 0xFFFF / 2, c.fits) << need;
    if (!c.fits) {
      EXPECT_LE(need, std::size_t{0xFFFF});
    }

    const formats::FormatOutput out = formats::WriteHfe(disk);
    const test::DecodedHfe d = test::DecodeHfe(out.bytes);
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.lengths.size(), 2u);
    for (const unsigned length : d.lengths) EXPECT_LE(length, 0xFFFFu);
    const formats::ReadResult back = formats::ReadHfe(out.bytes);
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(back.disk.tracks.size(), 2u);
    EXPECT_EQ(back.disk.tracks[1].sectors.size(), 1u) << "the next track is read where it is";
    if (c.fits) {
      EXPECT_EQ(d.lengths[0], 2 * need) << "both sides, each as long as its cells";
      EXPECT_EQ(back.disk.tracks[0].sectors.size(), c.size_codes.size());
      EXPECT_EQ(test::ModelText(back.disk, test::ModelView::kAsHfeKeepsIt),
                test::ModelText(disk, test::ModelView::kAsHfeKeepsIt));
    } else {
      EXPECT_EQ(back.disk.tracks[0].sectors.size(), 0u) << "a place without sectors";
      EXPECT_EQ(test::LossText(out.losses), test::LossText({{Loss::kTrackTooLarge, 0}}));
    }
  }
}

TEST(WriterLimits, ATelediskCommentOf65535BytesIsWrittenPlainAndCompressed) {
  const DiskImage disk = DiskWithTrackOf(2);
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "plain");
    WriteOptions options;
    options.compress = compress;
    options.teledisk.comment = ImageWriteOptions::Comment::kReplace;
    options.teledisk.comment_text = Ramp(kMostCommentBytes, 1);
    const WriteResult r = WriteAs(FormatId::kTeledisk, disk, options);
    ASSERT_TRUE(r.ok());
    const formats::ReadResult back = formats::ReadTeledisk(r.output.bytes);
    ASSERT_TRUE(back.ok());
    ASSERT_TRUE(back.disk.comment);
    EXPECT_EQ(back.disk.comment->text, options.teledisk.comment_text);
    EXPECT_TRUE(back.disk.mismatches.empty());

    options.teledisk.comment_text.push_back(1);
    EXPECT_EQ(WriteAs(FormatId::kTeledisk, disk, options).error, WriteError::kCommentTooLong);
  }
}

}  // namespace
}  // namespace td0
