#include "teledisk/block_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "stream/byte_order.h"
#include "teledisk/walk.h"

namespace td0 {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Decode(const Bytes& block, std::int32_t& count) {
  static std::array<std::uint8_t, kSectorBufferSize> buffer;
  const DecodedBlock decoded = DecodeDataBlock(block, 0, buffer);
  count = decoded.count;
  EXPECT_EQ(decoded.end, block.size()) << "the block is read to its end, no further";
  return Bytes(buffer.begin(), buffer.begin() + std::max(count, 0));
}

Bytes Repeat(std::initializer_list<std::uint8_t> unit, std::size_t n) {
  Bytes out;
  while (out.size() < n) out.insert(out.end(), unit.begin(), unit.end());
  out.resize(n);
  return out;
}

Bytes Random(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

TEST(EncodeDataBlock, EverySectorDecodesBackInTheSmallestBlockOfItsKind) {
  Bytes mixed = Random(100, 1);
  const Bytes zeros = Repeat({0}, 300);
  mixed.insert(mixed.end(), zeros.begin(), zeros.end());
  const Bytes tail = Random(112, 2);
  mixed.insert(mixed.end(), tail.begin(), tail.end());
  Bytes odd_run = Repeat({0xE5}, 127);  // an odd count: one byte after the pairs
  struct Case {
    const char* name;
    Bytes data;
    BlockEncoding want;
    std::size_t at_most;  // bytes of the block, BlockLength field included
  };
  const Case cases[] = {
      {"one pair repeated", Repeat({0xE5, 0xE5}, 512), BlockEncoding::kPattern, 7},
      {"two bytes alternating", Repeat({0x00, 0xFF}, 16384), BlockEncoding::kPattern, 7},
      {"random", Random(512, 3), BlockEncoding::kRaw, 515},
      {"a run inside random bytes", mixed, BlockEncoding::kRuns, 3 + 2 + 100 + 2 * 4 + 2 + 112},
      {"an odd run", odd_run, BlockEncoding::kRuns, 3 + 4 + 3},
      {"text", Repeat({'T', 'e', 'l', 'e', 'd', 'i', 's', 'k', ' '}, 256), BlockEncoding::kRaw, 259},
      {"one byte", Bytes{7}, BlockEncoding::kRaw, 4},
      {"a run of 600 pairs", [] {
         Bytes b = Repeat({1, 2}, 1200);
         b.push_back(9);
         return b;
       }(), BlockEncoding::kRuns, 3 + 3 * 4 + 3},
  };
  std::vector<std::uint32_t> scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes block;
    EXPECT_EQ(EncodeDataBlock(c.data, false, block, scratch), c.want);
    EXPECT_LE(block.size(), c.at_most);
    EXPECT_LE(block.size(), MaxDataBlockSize(c.data.size()));
    // BlockLength counts every byte after it, as every reader may rely on.
    ASSERT_GE(block.size(), 3u);
    EXPECT_EQ(GetLe16(block.data()), block.size() - 2);
    std::int32_t count = 0;
    EXPECT_EQ(Decode(block, count), c.data);
    EXPECT_EQ(count, static_cast<std::int32_t>(c.data.size()));

    Bytes raw;
    EXPECT_EQ(EncodeDataBlock(c.data, true, raw, scratch), BlockEncoding::kRaw);
    EXPECT_EQ(raw.size(), MaxDataBlockSize(c.data.size()));
    EXPECT_EQ(Decode(raw, count), c.data);
  }
}

// Random mixtures of runs and noise: always decoded back, never larger than raw.
TEST(EncodeDataBlock, RandomMixturesRoundTrip) {
  std::mt19937 random(42);
  std::vector<std::uint32_t> scratch;
  for (int trial = 0; trial < 300; ++trial) {
    Bytes data;
    const std::size_t size = 128u << (trial % 8);
    while (data.size() < size) {
      const std::size_t piece = 1 + random() % 700;
      if (random() % 2) {
        const std::uint8_t a = static_cast<std::uint8_t>(random() % 3), b = static_cast<std::uint8_t>(random() % 3);
        for (std::size_t i = 0; i < piece; ++i) data.push_back(i % 2 ? b : a);
      } else {
        for (std::size_t i = 0; i < piece; ++i) data.push_back(static_cast<std::uint8_t>(random()));
      }
    }
    data.resize(size);
    Bytes block;
    EncodeDataBlock(data, false, block, scratch);
    ASSERT_LE(block.size(), MaxDataBlockSize(size));
    std::int32_t count = 0;
    ASSERT_EQ(Decode(block, count), data) << "trial " << trial;
  }
}


// The planner weighs only a few places per sector; a plan by every byte (a
// shortest path over all of them, as the encoder once planned every sector)
// is the reference it must never lose to.
std::size_t ReferenceRunsSize(const Bytes& data) {
  const std::size_t n = data.size();
  std::vector<std::size_t> cost(n + 1, 0), pairs(n + 2, 0);
  for (std::size_t i = n; i-- > 0;) {
    cost[i] = SIZE_MAX;
    for (std::size_t length = 1; length <= 255 && i + length <= n; ++length) {
      cost[i] = std::min(cost[i], 2 + length + cost[i + length]);
    }
    if (i + 1 < n) {
      pairs[i] = 1;
      if (i + 3 < n && data[i] == data[i + 2] && data[i + 1] == data[i + 3]) pairs[i] = pairs[i + 2] + 1;
      for (std::size_t k = 1; k <= std::min<std::size_t>(pairs[i], 255); ++k) {
        cost[i] = std::min(cost[i], 4 + cost[i + 2 * k]);
      }
    }
  }
  const bool one_pair = n >= 2 && n % 2 == 0 && pairs[0] == n / 2;
  if (one_pair) return 7;
  return 3 + std::min(n, cost[0]);
}

// The block of `data` is no larger than the reference's, decodes back, and
// is no smaller than DataBlockSizeAtLeast says.
void ExpectSmallest(const Bytes& data, std::vector<std::uint32_t>& scratch) {
  Bytes block;
  EncodeDataBlock(data, false, block, scratch);
  ASSERT_LE(block.size(), ReferenceRunsSize(data));
  ASSERT_LE(DataBlockSizeAtLeast(data, false), block.size());
  std::int32_t count = 0;
  ASSERT_EQ(Decode(block, count), data);
}

// Pieces of repeats of every length and phase between noise, overlapping
// where a pair changes into another, around the 255-pair and 255-byte limits.
TEST(EncodeDataBlock, NeverLargerThanAPlanByEveryByte) {
  std::mt19937 random(7);
  std::vector<std::uint32_t> scratch;
  for (int trial = 0; trial < 10000; ++trial) {
    Bytes data;
    const std::size_t size = 1 + random() % (trial % 3 == 0 ? 1400 : 300);
    while (data.size() < size) {
      const unsigned kind = random() % 4;
      const std::size_t piece = kind == 3 ? 500 + random() % 600 : 1 + random() % (kind == 0 ? 12 : 300);
      const auto a = static_cast<std::uint8_t>(random() % 4), b = static_cast<std::uint8_t>(random() % 4);
      for (std::size_t i = 0; i < piece; ++i) {
        data.push_back(kind == 1 ? static_cast<std::uint8_t>(random() % (trial % 2 ? 4 : 256)) : (i % 2 ? b : a));
      }
    }
    data.resize(size);
    ASSERT_NO_FATAL_FAILURE(ExpectSmallest(data, scratch)) << "trial " << trial << " size " << size;
  }
}

// Sectors made to hold runs that pay only by sparing a literal run's head:
// literal spans of about one or two literal runs (246 to 261, 500 to 515
// bytes) between runs of four pairs or more, with runs of two or three pairs
// (and one more byte) inside them and at the sector's ends.
TEST(EncodeDataBlock, NeverLargerThanAPlanByEveryByteAroundALiteralRunsLength) {
  std::mt19937 random(11);
  std::vector<std::uint32_t> scratch;
  for (int trial = 0; trial < 4000; ++trial) {
    Bytes data;
    // Noise repeats no byte two on, and pairs differ from the bytes before
    // them: the sector's stretches are the ones put in.
    const auto noise = [&](std::size_t length) {
      for (std::size_t i = 0; i < length; ++i) {
        std::uint8_t byte = 0;
        do byte = static_cast<std::uint8_t>(random()); while (data.size() >= 2 && byte == data[data.size() - 2]);
        data.push_back(byte);
      }
    };
    const auto pairs = [&](std::size_t length) {
      std::uint8_t a = 0, b = 0;
      do {
        a = static_cast<std::uint8_t>(random() % 4);
        b = static_cast<std::uint8_t>(random() % 4);
      } while (data.size() >= 2 && (a == data[data.size() - 2] || b == data[data.size() - 1]));
      for (std::size_t i = 0; i < length; ++i) data.push_back(i % 2 ? b : a);
    };
    if (random() % 3 == 0) pairs(4 + random() % 4);
    if (random() % 2) pairs(8 + random() % 50);
    for (std::size_t span = 0, spans = 1 + random() % 3; span < spans; ++span) {
      std::size_t length = random() % 2 ? 246 + random() % 16 : 500 + random() % 16;
      for (std::size_t weak = random() % 3; weak > 0 && length > 10; --weak) {
        const std::size_t before = random() % (length - 8), bytes = 4 + random() % 4;
        noise(before);
        pairs(bytes);
        length -= std::min(length, before + bytes);
      }
      noise(length);
      if (random() % 4) pairs(8 + random() % 20);
    }
    if (random() % 3 == 0) pairs(4 + random() % 4);
    ASSERT_NO_FATAL_FAILURE(ExpectSmallest(data, scratch)) << "trial " << trial << " size " << data.size();
  }
}

}  // namespace
}  // namespace td0
