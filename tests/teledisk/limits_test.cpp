// What a crafted image can make a load do: the expansion of a compressed body
// stops at kMaxExpandedSize and the blob's block never outgrows its limit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>

#include "container/container.h"
#include "teledisk/blob_reader.h"
#include "teledisk/model.h"
#include "tests/support/disk_records.h"
#include "tests/support/image_builder.h"
#include "tests/support/lzhuf_encoder.h"
#include "tests/support/lzw_encoder.h"

namespace td0 {
namespace {

using test::Bytes;
using test::HeaderFields;
using test::ImageBuilder;
using test::LzhufToken;
using test::LzwCodes;

// One sector and the end marker: the walk never looks at what follows.
Bytes SmallBody() {
  return ImageBuilder().Track(1, 0, 0).Sector(0, 0, 1, 0).RawBlock(test::Ramp(128)).EndMarker().Build();
}

Bytes Compressed(std::uint8_t version, const Bytes& body) {
  HeaderFields header;
  header.signature[0] = 't';
  header.signature[1] = 'd';
  header.version = version;
  return ImageBuilder().Header(header).Raw(body).Build();
}

// The body as literals, then 60-byte copies of its last byte: 48 output bytes
// per input byte once the match symbol's code is one bit long.
Bytes LzhufBomb() {
  test::LzhufEncoder encoder;
  for (const auto b : SmallBody()) encoder.Put(LzhufToken::Literal(b));
  for (int i = 0; i < 300000; ++i) encoder.Put(LzhufToken::Match(60, 0));
  return Compressed(21, encoder.Finish());
}

// The body's bytes, then codes each naming the entry being added, one byte
// longer each time; every later block the same from a single byte: some
// 8 MB per 6 KiB block.
Bytes LzwBomb() {
  Bytes stream;
  for (int block = 0; block < 4; ++block) {
    LzwCodes codes;
    if (block == 0) {
      for (const auto b : SmallBody()) codes.push_back(b);
    } else {
      codes.push_back(0);
    }
    for (std::uint16_t next = 256; codes.size() < 4096; ++next) codes.push_back(std::min<std::uint16_t>(next, 4095));
    const Bytes packed = test::LzwBlock(codes);
    stream.insert(stream.end(), packed.begin(), packed.end());
  }
  return Compressed(11, stream);
}

TEST(Limits, CompressedBodiesStopAtTheExpansionLimit) {
  const ReadResult want = ReadTeledisk(ImageBuilder().Header().Raw(SmallBody()).Build());
  ASSERT_TRUE(want.ok());
  const std::pair<const char*, Bytes> cases[] = {
      {"LZSS-Huffman", LzhufBomb()},
      {"LZW", LzwBomb()},
  };
  for (const auto& [name, image] : cases) {
    SCOPED_TRACE(name);
    EXPECT_LT(image.size(), 400000u);
    const ReadResult r = ReadTeledisk(image);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.blob == want.blob);
    EXPECT_LE(r.expanded_size, kMaxExpandedSize);
    EXPECT_GT(r.expanded_size, kMaxExpandedSize - 4096);
  }
}

TEST(Limits, TheModelReadsACompressedBodyAsFarAsTheBoundAndSaysSo) {
  for (const auto& [name, image] : {std::pair{"LZSS-Huffman", LzhufBomb()}, std::pair{"LZW", LzwBomb()}}) {
    SCOPED_TRACE(name);
    const DiskImage disk = ReadDiskImage(image);
    EXPECT_TRUE(disk.expansion_past_limit);
    EXPECT_EQ(disk.expanded_size, kMaxExpandedSize);
    // The load's verdict is the load's own.
    EXPECT_EQ(disk.loads, ReadTeledisk(image).ok());
  }
  // A body that ends within the bound is no such thing.
  const DiskImage small = ReadDiskImage(Compressed(21, test::CompressLzhuf(SmallBody())));
  EXPECT_FALSE(small.expansion_past_limit);
}

TEST(Limits, TheModelHoldsTheTracksBeforeTheCapAndWhereTheRestBegin) {
  // One sector, then empty tracks: a few bytes each, which a load passes
  // over without a record.
  const Bytes first = ImageBuilder().Track(1, 0, 0).Sector(0, 0, 1, 0).RawBlock(test::Ramp(128)).Build();
  for (const std::size_t empty : {kMaxTracks - 1, kMaxTracks, std::size_t{4} << 20}) {
    SCOPED_TRACE(empty);
    ImageBuilder b;
    b.Header().Raw(first);
    Bytes image = b.Build();
    image.resize(image.size() + 4 * empty, 0);
    const DiskImage disk = ReadDiskImage(image);
    const bool past = 1 + empty > kMaxTracks;
    EXPECT_EQ(disk.tracks.size(), std::min(1 + empty, kMaxTracks));
    ASSERT_EQ(disk.tracks_past_limit.has_value(), past);
    if (past) {
      EXPECT_EQ(*disk.tracks_past_limit, first.size() + 4 * (kMaxTracks - 1));
    }
    EXPECT_EQ(disk.sector_count(), 1u);
    // The load is not capped, and the model's verdict is still the load's.
    const ReadResult load = ReadTeledisk(image);
    EXPECT_TRUE(load.ok());
    EXPECT_EQ(disk.loads, load.ok());
    EXPECT_EQ(disk.end, WalkEnd::kEndOfData);
  }
}

// A plain image whose blob takes exactly `size` bytes: the chunk head, the
// records and the terminator. A record is 10 bytes and none or 128 << n of
// data, so the size is odd; nearly all are 16 KiB sectors of repeat blocks.
Bytes DiskOfBlobSize(std::size_t size) {
  const std::size_t records = size - kDiskChunkHeadSize - 1;
  // k records holding `units` x 128 bytes: 10 k + 128 units = records. k
  // steps by 64 (10 x 64 = 5 x 128) until there are enough records for the units.
  std::size_t k = 0;
  while ((records - 10 * k) % 128 != 0) ++k;
  const auto units = [&] { return (records - 10 * k) / 128; };
  const auto needed = [&] { return units() / 128 + static_cast<std::size_t>(std::popcount(units() % 128)); };
  while (needed() > k) k += 64;
  std::vector<std::uint8_t> size_codes(units() / 128, 7);
  for (std::uint8_t code = 0; code < 7; ++code) {
    if ((units() >> code) & 1) size_codes.push_back(code);
  }
  size_codes.resize(k, 0xFF);  // the rest without data

  ImageBuilder b;
  b.Header();
  for (std::size_t done = 0; done < k;) {
    const auto count = static_cast<std::uint8_t>(std::min<std::size_t>(200, k - done));
    b.Track(count, static_cast<std::uint8_t>(done / 200), 0);
    for (std::uint8_t s = 0; s < count; ++s) {
      const std::uint8_t code = size_codes[done + s];
      if (code == 0xFF) {
        b.Sector(0, 0, s, 2, 0x10);
      } else {
        b.Sector(0, 0, s, code).RepeatBlock(static_cast<std::uint16_t>(64 << code), 0xAB, 0xCD);
      }
    }
    done += count;
  }
  return b.Build();
}

TEST(Limits, TheBlobLimitHoldsToTheByte) {
  // The blobs nearest the limit on either side, their sizes being odd: the
  // terminator too must fit within it.
  const ReadResult below = ReadTeledisk(DiskOfBlobSize(kMaxDiskBlobSize - 1));
  ASSERT_TRUE(below.ok()) << static_cast<int>(below.error);
  EXPECT_EQ(below.blob.size(), kMaxDiskBlobSize - 1);
  const ReadResult beyond = ReadTeledisk(DiskOfBlobSize(kMaxDiskBlobSize + 1));
  EXPECT_FALSE(beyond.ok());
  EXPECT_EQ(beyond.error, LoadError::kTooLarge);
}

// The largest block the reader asked its allocator for.
std::size_t g_largest_block = 0;

void* RecordingRealloc(void* block, std::size_t size) noexcept {
  g_largest_block = std::max(g_largest_block, size);
  return std::realloc(block, size);
}
void RecordingFree(void* block) noexcept { std::free(block); }

TEST(Limits, TheBlobNeverTakesABlockBeyondItsLimit) {
  constexpr std::size_t kMostBlock = kMaxDiskBlobSize + kSectorRecordHeadSize + kSectorBufferSize;
  const Bytes many = test::DiskBeyond(kMaxDiskBlobSize);
  // A plain image larger than the limit: tracks without sectors, then one sector.
  Bytes huge = ImageBuilder().Header().Build();
  huge.resize(huge.size() + kMaxDiskBlobSize + (1 << 20), 0);
  const Bytes tail = ImageBuilder().Track(1, 0, 0).Sector(0, 0, 1, 0).RawBlock(test::Ramp(128)).Build();
  huge.insert(huge.end(), tail.begin(), tail.end());

  const std::tuple<const char*, const Bytes*, bool> cases[] = {
      {"sectors beyond the limit", &many, false},
      {"a plain image larger than the limit", &huge, true},
  };
  for (const auto& [name, image, loads] : cases) {
    SCOPED_TRACE(name);
    g_largest_block = 0;
    const ReadResult r = ReadTeledisk(*image, *std::make_unique<LzhufDecoder>(), {&RecordingRealloc, &RecordingFree});
    EXPECT_EQ(r.ok(), loads);
    if (!loads) {
      EXPECT_EQ(r.error, LoadError::kTooLarge);
    }
    EXPECT_GT(g_largest_block, 0u);
    EXPECT_LE(g_largest_block, kMostBlock);
  }
}

}  // namespace
}  // namespace td0
