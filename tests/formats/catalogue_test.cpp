// The catalogue as the front ends use it: formats found by name, extension
// and content, and every disk taken through every format and back.
#include "formats/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/disk_builder.h"
#include "teledisk/image_compression.h"
#include "teledisk/image_writer.h"
#include "tests/formats/model_text.h"
#include "tests/support/disk_records.h"
#include "tests/support/trdos_disk.h"

namespace td0 {
namespace {

using formats::Format;
using formats::FormatId;
using formats::Loss;

TEST(Catalogue, FindsFormatsByNameAndExtensionInAnyCase) {
  const std::pair<const char*, FormatId> names[] = {
      {"td0", FormatId::kTeledisk}, {"IMD", FormatId::kImageDisk}, {"Dsk", FormatId::kExtendedDsk},
      {"hfe", FormatId::kHfe},      {"RAW", FormatId::kRaw},
      {"trd", FormatId::kTrd},      {"SCL", FormatId::kScl},
  };
  for (const auto& [name, id] : names) {
    ASSERT_NE(formats::FormatNamed(name), nullptr) << name;
    EXPECT_EQ(formats::FormatNamed(name)->id, id) << name;
  }
  EXPECT_EQ(formats::FormatNamed("edsk"), nullptr);

  const std::pair<const char*, FormatId> paths[] = {
      {"GAME.TD0", FormatId::kTeledisk}, {"dir/a.imd", FormatId::kImageDisk}, {"a.b.DSK", FormatId::kExtendedDsk},
      {"gotek/x.Hfe", FormatId::kHfe},   {"x.img", FormatId::kRaw},           {"x.IMA", FormatId::kRaw},
      {"game.TRD", FormatId::kTrd},      {"files.scl", FormatId::kScl},
  };
  for (const auto& [path, id] : paths) {
    ASSERT_NE(formats::FormatOfExtension(path), nullptr) << path;
    EXPECT_EQ(formats::FormatOfExtension(path)->id, id) << path;
  }
  for (const char* none : {"x", "x.bin", "a.imd/b", ".td0", "x.td0.bak"}) {
    EXPECT_EQ(formats::FormatOfExtension(none), nullptr) << none;
  }
}

TEST(Catalogue, ASignatureBeatsARawImagesSize) {
  // 360K, the size of a PC disk, but an ImageDisk's signature.
  std::vector<std::uint8_t> file(368640, 0xE5);
  const std::string head = "IMD 1.18: 01/01/2000 00:00:00\r\n\x1A";
  std::copy(head.begin(), head.end(), file.begin());
  ASSERT_NE(formats::IdentifyFormat(file), nullptr);
  EXPECT_EQ(formats::IdentifyFormat(file)->id, FormatId::kImageDisk);
  // Without it, the size alone says raw.
  std::fill(file.begin(), file.begin() + 64, 0);
  ASSERT_NE(formats::IdentifyFormat(file), nullptr);
  EXPECT_EQ(formats::IdentifyFormat(file)->id, FormatId::kRaw);
  // Nothing at all: no format.
  EXPECT_EQ(formats::IdentifyFormat(std::vector<std::uint8_t>(1000, 0x41)), nullptr);
}

TEST(Catalogue, DroppedFieldsAreThoseTheSourceRecordedAndTheTargetLacks) {
  DiskImage disk;
  const Format& teledisk = formats::FormatOf(FormatId::kTeledisk);
  const Format& imd = formats::FormatOf(FormatId::kImageDisk);
  const Format& hfe = formats::FormatOf(FormatId::kHfe);
  const Format& raw = formats::FormatOf(FormatId::kRaw);
  const formats::HeaderFields teledisk_only =
      formats::kFieldDriveType | formats::kFieldStepping | formats::kFieldDosAllocation;
  EXPECT_EQ(formats::DroppedFields(disk, 0, teledisk), 0);
  EXPECT_EQ(formats::DroppedFields(disk, 0, imd), teledisk_only);
  EXPECT_EQ(formats::DroppedFields(disk, 0, raw), teledisk_only | formats::kFieldDataRate);
  // A comment counts only where there is one; a field never recorded is no loss.
  disk.comment.emplace();
  EXPECT_EQ(formats::DroppedFields(disk, 0, imd), teledisk_only);
  EXPECT_EQ(formats::DroppedFields(disk, 0, hfe), teledisk_only | formats::kFieldComment);
  EXPECT_EQ(formats::DroppedFields(disk, teledisk_only, hfe), formats::kFieldComment);
}

// What the text of a disk shows that `format` keeps of it.
test::ModelView ViewOf(FormatId format) {
  switch (format) {
    case FormatId::kImageDisk:
      return test::ModelView::kAsImdKeepsIt;
    case FormatId::kExtendedDsk:
      return test::ModelView::kAsEdskKeepsIt;
    case FormatId::kHfe:
      return test::ModelView::kAsHfeKeepsIt;
    default:
      return test::ModelView::kWhole;
  }
}

// Losses that move or drop whole tracks: the disk read back then lies in
// another order than the one written, and is compared as written again.
bool MovesTracks(const formats::Losses& losses) {
  for (const auto& e : losses) {
    if (e.what == Loss::kTrackOrder || e.what == Loss::kTrackRepeated || e.what == Loss::kTrackPlace ||
        e.what == Loss::kTrackTooLarge) {
      return true;
    }
  }
  return false;
}

// td0 -> X -> td0 for every format X and every disk: X's file is told as X,
// reads back to what X keeps of the disk, writes as X again to the same
// bytes, and the Teledisk image of what was read holds exactly that.
TEST(Catalogue, EveryDiskThroughEveryFormatKeepsWhatTheFormatCarries) {
  const auto sources = test::SampleAndRealImages(std::string(TD0_SOURCE_DIR) + "/examples/sample.td0");
  const Format& teledisk = formats::FormatOf(FormatId::kTeledisk);
  for (const test::NamedImage& source : sources) {
    const formats::ReadResult original = teledisk.read(source.image, {});
    ASSERT_TRUE(original.ok()) << source.name;
    for (const Format& format : formats::Formats()) {
      // The TR-DOS formats hold a TR-DOS disk; trd_test and scl_test take
      // such disks through them.
      if (format.id == FormatId::kTrd || format.id == FormatId::kScl) continue;
      SCOPED_TRACE(source.name + " as " + std::string(format.name));
      const formats::WriteResult written = format.write(original.disk, {});
      if (!written.ok()) {
        // Only a raw image refuses a disk, one that is not regular.
        EXPECT_EQ(format.id, FormatId::kRaw);
        continue;
      }
      formats::ReadOptions options;
      if (format.id == FormatId::kRaw) {
        ASSERT_TRUE(written.geometry);
        const formats::RawGeometry& g = *written.geometry;
        options.geometry = formats::Geometry{g.cylinders, static_cast<unsigned>(g.heads.size()),
                                             static_cast<unsigned>(g.sectors_per_track()),
                                             static_cast<std::uint32_t>(g.sector_size()), g.ids.front().front()};
      } else {
        const Format* told = formats::IdentifyFormat(written.output.bytes);
        ASSERT_NE(told, nullptr);
        EXPECT_EQ(told->id, format.id);
      }
      const formats::ReadResult back = format.read(written.output.bytes, options);
      ASSERT_TRUE(back.ok()) << back.failure->code << " at " << back.failure->offset;
      EXPECT_TRUE(back.losses.empty()) << test::LossText(back.losses);
      const test::ModelView view = ViewOf(format.id);
      if (format.id != FormatId::kRaw && !MovesTracks(written.output.losses)) {
        // A comment only where the format has a place for one.
        DiskImage kept = original.disk;
        if ((format.carries & formats::kFieldComment) == 0) kept.comment.reset();
        EXPECT_EQ(test::ModelText(back.disk, view), test::ModelText(kept, view));
      }
      EXPECT_EQ(format.write(back.disk, {}).output.bytes, written.output.bytes);
      const formats::WriteResult as_teledisk = teledisk.write(back.disk, {});
      ASSERT_TRUE(as_teledisk.ok());
      const formats::ReadResult again = teledisk.read(as_teledisk.output.bytes, {});
      ASSERT_TRUE(again.ok());
      EXPECT_EQ(test::ModelText(again.disk), test::ModelText(back.disk));
      EXPECT_EQ(again.disk.comment ? again.disk.comment->text : std::vector<std::uint8_t>(),
                back.disk.comment ? back.disk.comment->text : std::vector<std::uint8_t>());
    }
  }
}

// The same read, field by field and byte by byte.
void ExpectSameRead(const formats::ReadResult& a, const formats::ReadResult& b) {
  ASSERT_EQ(a.failure, b.failure);
  EXPECT_EQ(a.losses, b.losses);
  EXPECT_EQ(a.not_recorded, b.not_recorded);
  EXPECT_EQ(test::ModelText(a.disk), test::ModelText(b.disk));
  EXPECT_EQ(a.disk.data_size(), b.disk.data_size());
  EXPECT_EQ(a.disk.salvage.has_value(), b.disk.salvage.has_value());
  ASSERT_EQ(a.disk.tracks.size(), b.disk.tracks.size());
  for (std::size_t t = 0; t < a.disk.tracks.size(); ++t) {
    const auto& x = a.disk.tracks[t].sectors;
    const auto& y = b.disk.tracks[t].sectors;
    ASSERT_EQ(x.size(), y.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      EXPECT_TRUE(x[i].partial == y[i].partial && x[i].data_read == y[i].data_read &&
                  x[i].check.computed == y[i].check.computed && x[i].data_check == y[i].data_check)
          << t << "." << i;
      EXPECT_TRUE(std::ranges::equal(a.disk.Data(x[i]), b.disk.Data(y[i]))) << t << "." << i;
    }
  }
}

// Every format's file, whole and cut short, read with its vector given
// (ReadOptions::bytes_owner) is the disk read from the bytes alone; the
// readers that keep data where they lie take the vector over, and a disk of
// bytes without repeats then holds no copy of them.
TEST(Catalogue, ReadingInPlaceGivesTheSameDiskHoldingTheFileOnce) {
  std::vector<test::TrdosFile> files;
  // Files of bytes without repeats fill the disk but for its first track and four sectors.
  for (int i = 0; i < 10; ++i) {
    test::TrdosFile f{"file" + std::to_string(i), 'C', 0, 0, std::vector<std::uint8_t>(254 * 256)};
    std::uint32_t x = static_cast<std::uint32_t>(i) + 1;
    for (auto& byte : f.data) {
      x = x * 1103515245u + 12345u;
      byte = static_cast<std::uint8_t>(x >> 23);
    }
    files.push_back(std::move(f));
  }
  const formats::ReadResult trdos = formats::FormatOf(FormatId::kTrd).read(test::TrdosImage(files), {});
  ASSERT_TRUE(trdos.ok());
  const Format& teledisk = formats::FormatOf(FormatId::kTeledisk);
  std::vector<std::pair<std::string, DiskImage>> disks = {{"TR-DOS, random", trdos.disk}};
  for (const test::NamedImage& source :
       test::SampleAndRealImages(std::string(TD0_SOURCE_DIR) + "/examples/sample.td0")) {
    disks.emplace_back(source.name, teledisk.read(source.image, {}).disk);
  }
  for (const auto& [name, disk] : disks) {
    for (const Format& format : formats::Formats()) {
      const formats::WriteResult written = format.write(disk, {});
      if (!written.ok()) continue;
      formats::ReadOptions options;
      if (written.geometry) {
        const formats::RawGeometry& g = *written.geometry;
        options.geometry = formats::Geometry{g.cylinders, static_cast<unsigned>(g.heads.size()),
                                             static_cast<unsigned>(g.sectors_per_track()),
                                             static_cast<std::uint32_t>(g.sector_size()), g.ids.front().front()};
      }
      const std::vector<std::uint8_t>& file = written.output.bytes;
      for (const std::size_t size : {file.size(), file.size() * 3 / 4}) {
        SCOPED_TRACE(name + " as " + std::string(format.name) + ", " + std::to_string(size) + " bytes");
        const std::vector<std::uint8_t> bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
        const formats::ReadResult plain = format.read(bytes, options);
        std::vector<std::uint8_t> owner = bytes;
        formats::ReadOptions in_place = options;
        in_place.bytes_owner = &owner;
        const formats::ReadResult taken = format.read(owner, in_place);
        ExpectSameRead(plain, taken);
        // HFE's data are decoded from cells; an SCL's laid out on a disk.
        const bool keeps = format.id != FormatId::kHfe && format.id != FormatId::kScl;
        if (!plain.ok() || !keeps) {
          EXPECT_EQ(owner, bytes);
        }
        if (plain.ok() && keeps && name == "TR-DOS, random") {
          EXPECT_TRUE(owner.empty());
          EXPECT_LT(taken.disk.data.size(), bytes.size() / 16);
          EXPECT_EQ(taken.disk.source, bytes);
        }
        // Without data kept nothing is taken.
        std::vector<std::uint8_t> kept = bytes;
        in_place.bytes_owner = &kept;
        in_place.keep_data = false;
        format.read(kept, in_place);
        EXPECT_EQ(kept, bytes);
      }
    }
  }
}

TEST(Catalogue, ATrackOnCylinder255IsLeftOutOfATelediskImageNotTakenForItsEnd) {
  const Format& teledisk = formats::FormatOf(FormatId::kTeledisk);
  formats::ReadResult sample =
      teledisk.read(test::ReadFileBytes(std::string(TD0_SOURCE_DIR) + "/examples/sample.td0"), {});
  ASSERT_TRUE(sample.ok());
  DiskImage disk = sample.disk;
  disk.tracks[1].cylinder = 0xFF;
  const formats::WriteResult written = teledisk.write(disk, {});
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(test::LossText(written.output.losses), test::LossText({{Loss::kTrackPlace, 1, formats::kWholeTrack, 1}}));
  const formats::ReadResult back = teledisk.read(written.output.bytes, {});
  ASSERT_TRUE(back.ok());
  disk.tracks.erase(disk.tracks.begin() + 1);
  EXPECT_EQ(test::ModelText(back.disk), test::ModelText(disk));
}

TEST(Catalogue, ACommentIsKeptByteForByteTrailingZerosIncluded) {
  const Format& teledisk = formats::FormatOf(FormatId::kTeledisk);
  formats::ReadResult sample =
      teledisk.read(test::ReadFileBytes(std::string(TD0_SOURCE_DIR) + "/examples/sample.td0"), {});
  ASSERT_TRUE(sample.ok() && sample.disk.comment);
  CommentInfo& comment = *sample.disk.comment;
  comment.text = {'o', 'n', 'e', 0, 0, 't', 'w', 'o', '\r', 0, 0};
  comment.fields.length = static_cast<std::uint16_t>(comment.text.size());
  for (const Format& format : formats::Formats()) {
    if ((format.carries & formats::kFieldComment) == 0) continue;
    SCOPED_TRACE(std::string(format.name));
    const formats::WriteResult written = format.write(sample.disk, {});
    ASSERT_TRUE(written.ok());
    const formats::ReadResult back = format.read(written.output.bytes, {});
    ASSERT_TRUE(back.ok() && back.disk.comment);
    EXPECT_EQ(back.disk.comment->text, comment.text);
    const formats::ReadResult again = teledisk.read(teledisk.write(back.disk, {}).output.bytes, {});
    ASSERT_TRUE(again.ok() && again.disk.comment);
    EXPECT_EQ(again.disk.comment->text, comment.text);
  }
}

// A plain image over what a load expands is refused for compression from
// the smallest size its blocks can take, before any block is planned; one
// just under it is compressed.
TEST(Catalogue, AnImageTooLargeToCompressIsRefusedByItsSize) {
  const auto disk_of = [](std::size_t sectors) {
    formats::DiskBuilder b;
    std::vector<std::uint8_t> data(8192);
    std::uint32_t x = 1;
    for (std::size_t s = 0; s < sectors; ++s) {
      if (s % 64 == 0) b.AddTrack(static_cast<std::uint8_t>(s / 64), 0);
      // Bytes without repeats: raw blocks, whose size is known without a plan.
      for (auto& byte : data) {
        x = x * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(x >> 24);
      }
      b.AddSector({static_cast<std::uint8_t>(s / 64), 0, static_cast<std::uint8_t>(s % 64), 6}, 0, data);
    }
    return b.Finish({}, std::nullopt, 0);
  };
  const Format& teledisk = formats::FormatOf(FormatId::kTeledisk);
  formats::WriteOptions options;
  options.compress = true;
  const DiskImage large = disk_of((kMaxExpandedSize / 8192) + 1);
  EXPECT_GT(TelediskImageSizeAtLeast(large, options.teledisk), kMaxCompressiblePlainSize);
  const formats::WriteResult refused = teledisk.write(large, options);
  EXPECT_EQ(refused.error, formats::WriteError::kCompression);
  EXPECT_EQ(refused.load_error, LoadError::kTooLarge);
  EXPECT_TRUE(refused.output.bytes.empty());

  const DiskImage small = disk_of(64);
  const std::vector<std::uint8_t> plain = TelediskImageBytes(small, {});
  EXPECT_EQ(TelediskImageSizeAtLeast(small, {}), plain.size()) << "raw blocks: the least is the size";
  EXPECT_TRUE(teledisk.write(small, options).ok());
}

}  // namespace
}  // namespace td0
