// The data block EncodeDataBlock chooses is the smallest of the three forms
// a plain image has: for each sector of the table, the size of the smallest
// raw, pattern or runs block worked out by hand, and the encoding that
// gives it (raw where runs would only tie).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teledisk/block_encoder.h"
#include "teledisk/walk.h"

namespace td0 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// `pairs` times the pair a, b.
Bytes Pairs(std::size_t pairs, std::uint8_t a, std::uint8_t b) {
  Bytes out;
  for (std::size_t i = 0; i < pairs; ++i) {
    out.push_back(a);
    out.push_back(b);
  }
  return out;
}

// `n` bytes that never repeat a pair: no run saves anything in them.
Bytes Distinct(std::size_t n, std::uint8_t start) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(start + i);
  return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(BlockPlan, EverySectorGetsTheSmallestOfRawPatternAndRuns) {
  struct Case {
    const char* name;
    Bytes data;
    BlockEncoding encoding;
    std::size_t bytes;  // the block, its BlockLength field included
  };
  // A block is 2 bytes of BlockLength and 1 of Encoding; a pattern block 4
  // more; runs 4 bytes a repeated run (up to 255 pairs), 2 + n a literal one.
  const Case cases[] = {
      {"one pair", Pairs(256, 0xE5, 0xE5), BlockEncoding::kPattern, 3 + 4},
      {"255 pairs and two other bytes: one full run", Join({Pairs(255, 1, 2), {9, 8}}), BlockEncoding::kRuns,
       3 + 4 + 4},
      {"510 pairs and four other bytes: two full runs", Join({Pairs(510, 1, 2), Distinct(4, 9)}),
       BlockEncoding::kRuns, 3 + 4 + 4 + 6},
      {"3 pairs and 122 other bytes: runs only tie with raw", Join({Pairs(3, 7, 7), Distinct(122, 20)}),
       BlockEncoding::kRaw, 3 + 128},
      {"4 pairs and 120 other bytes: runs save two", Join({Pairs(4, 7, 7), Distinct(120, 20)}), BlockEncoding::kRuns,
       3 + 4 + 2 + 120},
      {"other bytes, a run, other bytes", Join({Distinct(100, 1), Pairs(150, 0, 0), Distinct(112, 101)}),
       BlockEncoding::kRuns, 3 + (2 + 100) + 4 + (2 + 112)},
      {"3 pairs at either end of 120 other bytes: runs save two",
       Join({Pairs(3, 7, 7), Distinct(120, 20), Pairs(3, 9, 9)}), BlockEncoding::kRuns, 3 + 4 + (2 + 120) + 4},
      {"3 pairs amid 300 other bytes after a long run: they spare a literal run's head",
       Join({Pairs(100, 0, 0), Distinct(150, 1), Pairs(3, 238, 238), Distinct(150, 101)}), BlockEncoding::kRuns,
       3 + 4 + (2 + 150) + 4 + (2 + 150)},
      {"no run at all", Distinct(256, 0), BlockEncoding::kRaw, 3 + 256},
  };
  std::vector<std::uint32_t> scratch;
  static std::array<std::uint8_t, kSectorBufferSize> buffer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes block;
    EXPECT_EQ(EncodeDataBlock(c.data, false, block, scratch), c.encoding);
    EXPECT_EQ(block.size(), c.bytes);
    const DecodedBlock decoded = DecodeDataBlock(block, 0, buffer);
    ASSERT_EQ(decoded.count, static_cast<std::int32_t>(c.data.size()));
    EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), buffer.begin()));
  }
}

}  // namespace
}  // namespace td0
