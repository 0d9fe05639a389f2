// What the whole image's writer refuses, and what it takes up to the
// format's own limits: a track's sector count is a byte whose FF is the end
// marker, CommentLength is 16-bit, every byte must reach the output, and a
// model read without its data has nothing to write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "stream/memory_stream.h"
#include "teledisk/image_writer.h"
#include "teledisk/model.h"
#include "tests/support/image_builder.h"

namespace td0 {
namespace {

using test::Bytes;
using test::Fill;
using test::ImageBuilder;

// A plain image of one track of `sectors` 128-byte sectors (IDs 0, 1, ...,
// each filled with its ID) on cylinder 0, then one track of a sector on
// cylinder 1, which a count read as the end marker would lose.
Bytes TrackOf(std::uint8_t sectors) {
  ImageBuilder b(test::Checks::kComputed);
  b.Header().Track(sectors, 0, 0);
  for (std::uint8_t r = 0; r < sectors; ++r) b.Sector(0, 0, r, 0).RepeatBlock(64, r, r);
  b.Track(1, 1, 0).Sector(1, 0, 1, 0).RawBlock(test::Ramp(128));
  return b.EndMarker().Build();
}

// The disk of TrackOf(254) with its first track grown to `sectors` (no
// image can hold more than 254, so the model is grown by hand).
DiskImage DiskWithTrackOf(std::size_t sectors) {
  DiskImage disk = ReadDiskImage(TrackOf(254));
  TrackInfo& track = disk.tracks.front();
  while (track.sectors.size() < sectors) {
    SectorInfo s = track.sectors.back();
    s.id_sector = static_cast<std::uint8_t>(track.sectors.size());
    s.data_offset = disk.data.size();
    disk.data.insert(disk.data.end(), 128, s.id_sector);
    track.sectors.push_back(s);
  }
  return disk;
}

TEST(TelediskImageLimits, ATrackOf255SectorsIsRefusedItsCountWouldReadAsTheEndMarker) {
  const DiskImage most = DiskWithTrackOf(254);
  ASSERT_TRUE(most.loads);
  const DiskImage back = ReadDiskImage(TelediskImageBytes(most, {}));
  ASSERT_TRUE(back.loads);
  ASSERT_EQ(back.tracks.size(), 2u) << "the track after the fullest one is kept";
  EXPECT_EQ(back.tracks[0].sectors.size(), 254u);
  EXPECT_EQ(back.tracks[1].cylinder, 1);

  for (const std::size_t sectors : {std::size_t{255}, std::size_t{256}}) {
    SCOPED_TRACE(sectors);
    const DiskImage disk = DiskWithTrackOf(sectors);
    EXPECT_TRUE(TelediskImageBytes(disk, {}).empty());
    MemoryStream out;
    EXPECT_FALSE(WriteTelediskImage(disk, {}, out));
    EXPECT_EQ(out.Size(), 0u) << "nothing is written of an image that cannot be whole";
  }
}

// A stream that takes at most `room` bytes and drops the rest, as a full disk does.
class ShortStream final : public Stream {
 public:
  explicit ShortStream(std::size_t room) : room_(room) {}
  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void* buffer, std::size_t count) override {
    const std::size_t n = std::min(count, room_ - taken_.size());
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    taken_.insert(taken_.end(), bytes, bytes + n);
    return n;
  }
  std::uint64_t Position() const override { return taken_.size(); }
  void SetPosition(std::uint64_t) override {}
  std::uint64_t Size() const override { return taken_.size(); }
  void SetSize(std::uint64_t) override {}

 private:
  std::size_t room_;
  Bytes taken_;
};

TEST(TelediskImageLimits, AnOutputThatTakesFewerBytesIsAFailedWrite) {
  const DiskImage disk = ReadDiskImage(TrackOf(3));
  const Bytes whole = TelediskImageBytes(disk, {});
  ASSERT_FALSE(whole.empty());
  for (const std::size_t room : {std::size_t{0}, std::size_t{1}, whole.size() - 1}) {
    SCOPED_TRACE(room);
    ShortStream out(room);
    EXPECT_FALSE(WriteTelediskImage(disk, {}, out));
  }
  ShortStream roomy(whole.size());
  ImageWriteStats stats;
  EXPECT_TRUE(WriteTelediskImage(disk, {}, roomy, &stats));
  EXPECT_EQ(stats.bytes, whole.size());
}

TEST(TelediskImageLimits, AModelReadWithoutItsDataIsNotWrittenOut) {
  const Bytes image = TrackOf(3);
  const DiskImage without = ReadDiskImage(image, DiskImageOptions{.keep_data = false});
  ASSERT_TRUE(without.loads);
  EXPECT_FALSE(without.holds_data());
  EXPECT_TRUE(TelediskImageBytes(without, {}).empty());
  MemoryStream out;
  EXPECT_FALSE(WriteTelediskImage(without, {}, out));
  EXPECT_TRUE(ReadDiskImage(image).holds_data());

  // Sectors without data need none: such a model is whole without its data.
  const Bytes ids_only = ImageBuilder(test::Checks::kComputed)
                             .Header()
                             .Track(1, 0, 0)
                             .Sector(0, 0, 1, 2, 0x20)
                             .EndMarker()
                             .Build();
  const DiskImage no_data = ReadDiskImage(ids_only, DiskImageOptions{.keep_data = false});
  EXPECT_TRUE(no_data.holds_data());
  EXPECT_EQ(TelediskImageBytes(no_data, {}), ids_only);
}

TEST(TelediskImageLimits, ACommentOf65535BytesIsWrittenAndReadBackOneMoreIsRefused) {
  const DiskImage disk = ReadDiskImage(TrackOf(1));
  ImageWriteOptions options;
  options.comment = ImageWriteOptions::Comment::kReplace;
  options.comment_time = {99, 0, 1, 0, 0, 0};
  options.comment_text.resize(kMostCommentBytes);
  for (std::size_t i = 0; i < options.comment_text.size(); ++i) {
    options.comment_text[i] = i % 80 == 79 ? 0 : static_cast<std::uint8_t>('A' + i % 26);
  }
  options.comment_text.back() = 'z';
  const DiskImage back = ReadDiskImage(TelediskImageBytes(disk, options));
  ASSERT_TRUE(back.loads);
  ASSERT_TRUE(back.comment);
  EXPECT_EQ(back.comment->fields.length, 0xFFFF);
  EXPECT_FALSE(back.comment->cut_short);
  EXPECT_TRUE(back.comment->check.ok());
  EXPECT_EQ(back.comment->text, options.comment_text);
  EXPECT_EQ(back.tracks.size(), disk.tracks.size());

  options.comment_text.push_back('!');
  EXPECT_TRUE(TelediskImageBytes(disk, options).empty());
}

}  // namespace
}  // namespace td0
