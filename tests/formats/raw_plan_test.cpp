/*
 * Builds small Teledisk images in memory, reads them back as disks, and checks both steps of
 * laying a disk out raw: PlanRawImage finds the grid of cylinders, heads and sector IDs and names
 * the first place that breaks it, then BuildRawImage writes the sectors into that grid and counts
 * the places filled and the sectors left out. The synthetic disks mostly start from one regular
 * grid in which a hook alters single tracks, and their fill bytes tell where a sector came from.
 * The closing test compares real disks with known hashes and is skipped when there are none.
 */
#include "formats/raw_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <vector>

#include "tests/support/disk_records.h"
#include "tests/support/image_builder.h"
#include "tests/support/sha256.h"

namespace td0 {

using namespace formats;

// For gtest, found beside the type.
void PrintTo(const IrregularTrack& t, std::ostream* os) {
  *os << "cylinder " << t.cylinder << " head " << t.head << " misfit " << static_cast<int>(t.misfit) << " appearances "
      << t.appearances << " sector " << int{t.sector} << " size code " << int{t.size_code} << "/"
      << int{t.expected_size_code} << " ids " << t.ids.size() << "/" << t.expected_ids.size();
}

namespace {

using test::Bytes;
using test::Fill;
using test::ImageBuilder;

// The byte every sector of the grid is filled with: cylinder, side and ID
// packed, so a misplaced sector shows.
std::uint8_t Mark(int cylinder, int side, int id) {
  // Distinct for cylinders 0 to 3, sides 0 and 1 and IDs below 32, beyond which the byte wraps or
  // the parts overlap. Cylinder 1, side 1, ID 12 gives 64 + 32 + 12 = 108.
  return static_cast<std::uint8_t>(cylinder * 64 + side * 32 + id);
}

// A disk of `cylinders` x 2 sides x 3 sectors of 128 bytes, IDs interleaved
// 3, 1, 2 (side 1 numbered 11..13); `change` may alter any track as it is built.
void RegularTrack(ImageBuilder& b, int c, int s) {
  const auto cyl = static_cast<std::uint8_t>(c), side = static_cast<std::uint8_t>(s);
  b.Track(3, cyl, side);
  // Written out of order, so a plan that kept the disk's order instead of sorting the IDs would
  // fail the layout test.
  for (const int id : {3, 1, 2}) {
    const auto r = static_cast<std::uint8_t>(id + 10 * s);
    b.Sector(cyl, side, r, 0).RawBlock(Fill(128, Mark(c, s, r)));
  }
}

// Returns true when it has written the track (or left it out) itself.
using TrackHook = std::function<bool(ImageBuilder&, int cylinder, int side)>;
Bytes Disk(int cylinders, const TrackHook& change = nullptr) {
  ImageBuilder b;
  b.Header();
  for (int c = 0; c < cylinders; ++c) {
    for (int s = 0; s < 2; ++s) {
      // A hook that returns false must not have written anything, since the regular track is then
      // added after it.
      if (!change || !change(b, c, s)) RegularTrack(b, c, s);
    }
  }
  return b.EndMarker().Build();
}

// Writes track (cylinder, side) with these IDs instead, each of 128 bytes but
// `large`, which has 256.
TrackHook Replace(int cylinder, int side, std::vector<int> ids, int large = -1) {
  // Captured by value, because the hook is called after Replace has returned and its parameters
  // are gone.
  return [=](ImageBuilder& b, int c, int s) {
    if (c != cylinder || s != side) return false;
    const auto cyl = static_cast<std::uint8_t>(c), head = static_cast<std::uint8_t>(s);
    // The sector count comes from the list, so an empty list writes a track header with no sectors
    // behind it.
    b.Track(static_cast<std::uint8_t>(ids.size()), cyl, head);
    for (const int id : ids) {
      // Size code and block length change together: code 1 goes with 256 bytes, code 0 with 128.
      // The default `large` of -1 matches no ID.
      b.Sector(cyl, head, static_cast<std::uint8_t>(id), id == large ? 1 : 0)
          .RawBlock(Fill(id == large ? 256 : 128, Mark(c, s, id)));
    }
    return true;
  };
}

TEST(RawImage, LaysARegularDiskOutCylinderBySideByAscendingId) {
  const DiskImage disk = ReadDiskImage(Disk(2));
  const RawPlan plan = PlanRawImage(disk);
  EXPECT_FALSE(plan.irregular);
  EXPECT_FALSE(plan.without_data);
  const RawGeometry& g = plan.geometry;
  EXPECT_EQ(g.cylinders, 2u);
  EXPECT_EQ(g.heads, (std::vector<std::uint8_t>{0, 1}));
  EXPECT_EQ(g.ids, (std::vector<std::vector<std::uint8_t>>{{1, 2, 3}, {11, 12, 13}}));
  EXPECT_EQ(g.image_size(), 2u * 2 * 3 * 128);

  const RawImage raw = BuildRawImage(disk, plan, 0xE5);
  Bytes want;
  for (int c = 0; c < 2; ++c) {
    for (int s = 0; s < 2; ++s) {
      for (int id = 1; id <= 3; ++id) {
        // The expected bytes are built in image order: cylinder 1, side 1, ID 12 starts at (1 * 2
        // + 1) * 384 + 128 = 1280 and is filled with 108.
        const Bytes sector = Fill(128, Mark(c, s, id + 10 * s));
        want.insert(want.end(), sector.begin(), sector.end());
      }
    }
  }
  EXPECT_EQ(raw.bytes, want) << test::HexDiff(want, raw.bytes);
  EXPECT_EQ(raw.filled, 0u);
  EXPECT_EQ(raw.left_out, 0u);
}

// The misfit and its details at (cylinder, head).
IrregularTrack At(unsigned cylinder, unsigned head, Misfit misfit) {
  // Fields not set here keep their defaults, and the cases compare the whole record, so a detail
  // the plan reports beyond those expected fails too.
  IrregularTrack t;
  t.cylinder = cylinder;
  t.head = head;
  t.misfit = misfit;
  return t;
}
// Takes the record by value and returns it, so that a case can wrap At in a single expression.
IrregularTrack WithIds(IrregularTrack t, std::vector<std::uint8_t> ids, std::vector<std::uint8_t> expected) {
  t.ids = std::move(ids);
  t.expected_ids = std::move(expected);
  return t;
}
IrregularTrack WithSector(IrregularTrack t, std::uint8_t sector, std::uint8_t size_code = 0,
                          std::uint8_t expected_size_code = 0) {
  t.sector = sector;
  t.size_code = size_code;
  t.expected_size_code = expected_size_code;
  return t;
}

TEST(RawImage, NamesTheFirstIrregularTrackAndFillsWhatItLacks) {
  IrregularTrack repeated = At(1, 0, Misfit::kRepeated);
  repeated.appearances = 2;
  struct Case {
    const char* name;
    TrackHook change;
    IrregularTrack irregular;
    std::size_t filled, left_out;
  };
  // `filled` counts grid places that no sector fits, `left_out` the disk's sectors that get no
  // place. A sector of the wrong size counts in both: its 256 bytes do not fit the 128-byte place,
  // which is then filled. Three foreign IDs likewise give 3 and 3, while a second ID 2 only adds
  // one left out.
  const Case cases[] = {
      {"a sector missing", Replace(1, 0, {1, 3}), WithIds(At(1, 0, Misfit::kSectorCount), {1, 3}, {1, 2, 3}), 1, 0},
      {"an extra sector", Replace(2, 1, {11, 12, 13, 14}),
       WithIds(At(2, 1, Misfit::kSectorCount), {11, 12, 13, 14}, {11, 12, 13}), 0, 1},
      {"other IDs", Replace(1, 1, {21, 22, 23}), WithIds(At(1, 1, Misfit::kSectorIds), {21, 22, 23}, {11, 12, 13}), 3,
       3},
      {"another size", Replace(0, 0, {1, 2, 3}, 2), WithSector(At(0, 0, Misfit::kSectorSize), 2, 1, 0), 1, 1},
      {"an ID twice", Replace(1, 0, {1, 2, 2, 3}), WithSector(At(1, 0, Misfit::kSectorTwice), 2), 0, 1},
      {"a track without sectors", Replace(1, 1, {}), At(1, 1, Misfit::kNoSectors), 3, 0},
      {"a track missing", [](ImageBuilder&, int c, int s) { return c == 0 && s == 1; },
       At(0, 1, Misfit::kNoSectors), 3, 0},
      // The first of the two is laid out.
      {"a track twice",
       [](ImageBuilder& b, int c, int s) {
         if (c != 1 || s != 0) return false;
         RegularTrack(b, c, s);
         RegularTrack(b, c, s);
         return true;
       },
       repeated, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DiskImage disk = ReadDiskImage(Disk(3, c.change));
    ASSERT_TRUE(disk.loads);
    const RawPlan plan = PlanRawImage(disk);
    ASSERT_TRUE(plan.irregular);
    EXPECT_EQ(*plan.irregular, c.irregular);
    // One altered track does not sway the geometry: it stays at 3 cylinders, 2 sides and 3 sectors
    // of 128 bytes, 2304 in all.
    EXPECT_EQ(plan.geometry.image_size(), 3u * 2 * 3 * 128);
    const RawImage raw = BuildRawImage(disk, plan, 0xE5);
    ASSERT_EQ(raw.bytes.size(), plan.geometry.image_size());
    EXPECT_EQ(raw.filled, c.filled);
    EXPECT_EQ(raw.left_out, c.left_out);
    // The regular tracks stand where they belong whatever else is filled.
    EXPECT_EQ(raw.bytes[(2 * 2 + 0) * 3 * 128 + 2 * 128], Mark(2, 0, 3));
  }
}

TEST(RawImage, SectorsWithoutDataAreNamedAndFilled) {
  ImageBuilder b;
  // Sector 2 carries flag 0x20 and has no data block after it, yet its ID still claims a place in
  // the grid.
  b.Header().Track(2, 0, 0).Sector(0, 0, 1, 0).RawBlock(Fill(128, 0x11)).Sector(0, 0, 2, 0, 0x20);
  const DiskImage disk = ReadDiskImage(b.EndMarker().Build());
  const RawPlan plan = PlanRawImage(disk);
  EXPECT_FALSE(plan.irregular);
  ASSERT_TRUE(plan.without_data);
  EXPECT_EQ(*plan.without_data, (GridPlace{0, 0, 2}));
  const RawImage raw = BuildRawImage(disk, plan, 0xF6);
  Bytes want = Fill(128, 0x11);
  want.resize(256, 0xF6);
  EXPECT_EQ(raw.bytes, want);
  EXPECT_EQ(raw.filled, 1u);
  // Filled at its place, the sector without data is not also left out.
  EXPECT_EQ(raw.left_out, 0u);
}

TEST(RawImage, LeavesOutTrailingEmptyTracksAndNothingElse) {
  // The hook waits for the last track, writes it as usual, then appends two tracks without sectors
  // on cylinder 2. It returns true so that the last track is not written a second time.
  const Bytes image = Disk(2, [](ImageBuilder& b, int c, int s) {
    if (c != 1 || s != 1) return false;
    RegularTrack(b, c, s);
    b.Track(0, 2, 0).Track(0, 2, 1);
    return true;
  });
  const RawPlan plan = PlanRawImage(ReadDiskImage(image));
  EXPECT_FALSE(plan.irregular);
  EXPECT_EQ(plan.geometry.cylinders, 2u);
  // With nothing but an empty track there is no grid at all, and the image size is 0.
  EXPECT_EQ(PlanRawImage(ReadDiskImage(ImageBuilder().Header().Track(0, 0, 0).Build())).geometry.image_size(), 0u);
}

TEST(RawImage, AReshapedGridIsCheckedWhereTheDisksOwnReaches) {
  // Cylinder 2 side 1 breaks the grid; cut away it is no longer there,
  // and places a pad adds are the fill byte's, not misfits.
  const DiskImage disk = ReadDiskImage(Disk(3, Replace(2, 1, {11})));
  const RawPlan own = PlanRawImage(disk);
  ASSERT_TRUE(own.irregular);
  RawGeometry cut = own.geometry;
  cut.cylinders = 2;
  // The third argument is the disk's own geometry, which tells places the disk should have from
  // those a reshaped grid adds.
  EXPECT_FALSE(PlanRawImage(disk, cut, own.geometry).irregular);
  RawGeometry one_side = own.geometry;
  // `heads` and `ids` run in parallel, one ID list for each head, so both must lose their last
  // entry together.
  one_side.heads.pop_back();
  one_side.ids.pop_back();
  one_side.cylinders = 5;
  const RawPlan padded = PlanRawImage(disk, one_side, own.geometry);
  EXPECT_FALSE(padded.irregular);
  EXPECT_FALSE(padded.without_data);
  // Cylinders 3 and 4 lie beyond the disk's three: two cylinders of one side with 3 sectors each
  // make 6 filled places.
  EXPECT_EQ(BuildRawImage(disk, padded, 0).filled, 2u * 3);
  RawGeometry longer = own.geometry;
  longer.cylinders = 4;
  const RawPlan still = PlanRawImage(disk, longer, own.geometry);
  ASSERT_TRUE(still.irregular);
  // The grid grew but still covers cylinder 2 side 1, so the same misfit is reported, not the
  // added cylinder.
  EXPECT_EQ(*still.irregular, *own.irregular);
}

// The raw images another Teledisk reader gives for the regular real disks.
TEST(RawImage, RealRegularDisksGiveTheRawImagesOfOtherReaders) {
  const std::vector<test::NamedImage> images = test::RealImages();
  if (images.empty()) GTEST_SKIP() << "no real images: ../shared/fixtures/td0 is absent";
  struct Case {
    const char* name;
    unsigned cylinders;
    std::size_t sectors, sector_size;
    std::size_t compared;  // leading bytes whose hash is known
    const char* sha256;
  };
  // The compared length is cylinders * 2 * sectors * sector size: 80 * 2 * 18 * 256 = 737280. For
  // the disks of 41 cylinders it covers 40, 40 * 2 * 9 * 512 = 368640.
  const Case cases[] = {
      {"cobra_devil.td0", 80, 18, 256, 737280, "8af4d3f3c796ee3cb78fd68066193b6326642c496f5c4c10bfafbd17f4ad1134"},
      {"dmv_dos211.td0", 40, 9, 512, 368640, "a1336b785fd54adeff03236b94a40793955a70130e7129242e4a4621b05bb1f8"},
      {"hp4952_x25.td0", 77, 16, 256, 630784, "b1ca2bb0b459dc192dc20b9c263636a7784a0972a99a58f07c0ddb520a58830f"},
      // 41 cylinders here; the other reader stops after 40.
      {"td215_adv.td0", 41, 9, 512, 368640, "df93779f2ad0c7aa0ef21864051a4af8d7a23599ec592cd471edf01cd827bb0e"},
      {"td105_adv.td0", 41, 9, 512, 368640, "df93779f2ad0c7aa0ef21864051a4af8d7a23599ec592cd471edf01cd827bb0e"},
      {"ff_transyl.td0", 41, 9, 512, 368640, "9986f34fe9bef7bfbedc2f81e87fab1d3a4c8ad7be8bfafdfcb148a8a2f52a65"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto real =
        std::find_if(images.begin(), images.end(), [&](const test::NamedImage& i) { return i.name == c.name; });
    ASSERT_TRUE(real != images.end());
    const DiskImage disk = ReadDiskImage(real->image);
    const RawPlan plan = PlanRawImage(disk);
    EXPECT_FALSE(plan.irregular);
    EXPECT_FALSE(plan.without_data);
    EXPECT_EQ(plan.geometry.cylinders, c.cylinders);
    EXPECT_EQ(plan.geometry.heads.size(), 2u);
    EXPECT_EQ(plan.geometry.sectors_per_track(), c.sectors);
    EXPECT_EQ(plan.geometry.sector_size(), c.sector_size);
    const RawImage raw = BuildRawImage(disk, plan, 0);
    // Must stop the test when the image is too short, because taking the first `compared` bytes of
    // a shorter span is undefined.
    ASSERT_GE(raw.bytes.size(), c.compared);
    EXPECT_EQ(test::Sha256Hex(std::span(raw.bytes).first(c.compared)), c.sha256);
  }
}

}  // namespace
}  // namespace td0
