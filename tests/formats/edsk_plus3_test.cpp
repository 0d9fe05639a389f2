// +3 and CPC disks through Extended DSK: a Teledisk image of each layout,
// its sectors interleaved as the drives format them, with every mark a
// DSK's status bytes carry, goes Teledisk -> DSK -> Teledisk with every
// ID, size, flag and byte kept, and the DSK written again is the same file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/edsk.h"
#include "formats/format.h"
#include "tests/formats/model_text.h"
#include "tests/support/disk_records.h"
#include "tests/support/image_builder.h"

namespace td0 {
namespace {

using test::Bytes;
using test::ImageBuilder;

struct Layout {
  const char* name;
  std::uint8_t first_id;  // IDs first_id .. first_id + 8
  unsigned cylinders, sides;
};

constexpr Layout kLayouts[] = {
    {"+3 (IDs 1-9)", 0x01, 40, 1},
    {"+3 double-sided, 80 cylinders", 0x01, 80, 2},
    {"CPC data (IDs C1-C9)", 0xC1, 40, 1},
    {"CPC system (IDs 41-49)", 0x41, 40, 1},
};

// The Teledisk image of a disk of `layout`: 9 sectors of 512 bytes a
// track in the 2:1 interleave a +3 formats (1, 6, 2, 7, ...), each its own
// bytes; on cylinder 2 a data CRC error, a deleted mark and a sector
// without data; on cylinder 3 a 1024-byte sector beside 256-byte ones.
Bytes PlusThreeImage(const Layout& layout) {
  ImageBuilder image(test::Checks::kComputed);
  image.Header({.drive_type = 3, .stepping = 0, .dos_allocation = 0, .sides = static_cast<std::uint8_t>(layout.sides)});
  constexpr std::uint8_t kOrder[] = {0, 5, 1, 6, 2, 7, 3, 8, 4};
  for (unsigned c = 0; c < layout.cylinders; ++c) {
    for (unsigned h = 0; h < layout.sides; ++h) {
      const auto cyl = static_cast<std::uint8_t>(c), side = static_cast<std::uint8_t>(h);
      if (c == 3) {
        image.Track(3, cyl, side);
        image.Sector(cyl, side, layout.first_id, 3).RawBlock(Bytes(1024, static_cast<std::uint8_t>(c + h)));
        image.Sector(cyl, side, static_cast<std::uint8_t>(layout.first_id + 1), 1).RawBlock(Bytes(256, 0xE5));
        image.Sector(cyl, side, static_cast<std::uint8_t>(layout.first_id + 2), 1).RawBlock(Bytes(256, 0x01));
        continue;
      }
      image.Track(9, cyl, side);
      for (const std::uint8_t k : kOrder) {
        const auto id = static_cast<std::uint8_t>(layout.first_id + k);
        std::uint8_t flags = 0;
        if (c == 2 && k == 1) flags = kFlagCrcError;
        if (c == 2 && k == 4) flags = kFlagDeleted;
        if (c == 2 && k == 7) flags = kFlagIdWithoutData;
        image.Sector(cyl, side, id, 2, flags);
        if (flags == kFlagIdWithoutData) continue;
        Bytes data(512);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(c * 7 + h * 3 + id + i);
        image.RawBlock(data);
      }
    }
  }
  return image.EndMarker().Build();
}

TEST(PlusThreeAndCpc, TelediskThroughExtendedDskKeepsEveryIdSizeAndFlag) {
  const formats::Format& teledisk = formats::FormatOf(formats::FormatId::kTeledisk);
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const formats::ReadResult original = teledisk.read(PlusThreeImage(layout), {});
    ASSERT_TRUE(original.ok());
    const formats::FormatOutput dsk = formats::WriteEdsk(original.disk);
    EXPECT_TRUE(dsk.losses.empty()) << test::LossText(dsk.losses);
    const formats::ReadResult read = formats::ReadEdsk(dsk.bytes);
    ASSERT_TRUE(read.ok()) << read.failure->code << " at " << read.failure->offset;
    EXPECT_TRUE(read.losses.empty()) << test::LossText(read.losses);
    const formats::WriteResult td0 = teledisk.write(read.disk, {});
    ASSERT_TRUE(td0.ok());
    const formats::ReadResult back = teledisk.read(td0.output.bytes, {});
    ASSERT_TRUE(back.ok());
    // Every track and sector as it was, in its order, with its ID, size, flags and data; the header's rate and
    // sides; the drive type, stepping and DOS allocation are fields a DSK has no place for.
    EXPECT_EQ(test::ModelText(back.disk, test::ModelView::kAsEdskKeepsIt),
              test::ModelText(original.disk, test::ModelView::kAsEdskKeepsIt));
    EXPECT_TRUE(formats::WriteEdsk(back.disk).bytes == dsk.bytes);
  }
}

}  // namespace
}  // namespace td0
