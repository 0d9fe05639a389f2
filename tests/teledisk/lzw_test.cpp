/*
 * Checks ExpandLzwImage by expanding blocks of 12-bit codes held in memory and comparing the bytes
 * with text worked out by hand, with what a compressor was given, or with the body of a real
 * image. A block starts with a 16-bit count of nibbles, three to a code, and with a fresh table
 * whose first free entry is 256. A block of fewer than 4096 codes is the last one, so the cases
 * turn on full and short blocks, on the output limit and on where damage stops the expansion.
 */
#include "teledisk/lzw.h"

#include <gtest/gtest.h>

#include <string>

#include "stream/memory_stream.h"
#include "tests/support/disk_records.h"
#include "tests/support/lzw_encoder.h"

namespace td0 {
namespace {

using test::Bytes;
using test::HexDiff;
using test::LzwBlock;
using test::LzwCodes;

Bytes Expand(const Bytes& input) {
  MemoryView view(input);
  MemoryStream output;
  const std::uint32_t count = ExpandLzwImage(output, view);
  EXPECT_EQ(count, output.Size());
  return output.Take();
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// 4096 codes whose last additions are known: 'X' 'Y' make entry 4095 "XY".
LzwCodes FullBlock() {
  // The first code adds no entry and each later one adds one, so these fill entries 256 to 4093;
  // 'X' then makes 4094 and 'Y' 4095. 'Z' finds no room.
  LzwCodes codes(3839, 'a');
  codes.push_back('X');
  codes.push_back('Y');  // the 3840th entry added: the table is full
  codes.push_back('Z');
  codes.push_back(4095);
  while (codes.size() < 4096) codes.push_back('b');
  return codes;
}

Bytes FullBlockText() {
  Bytes out(3839, 'a');
  for (const char c : std::string("XYZXY")) out.push_back(static_cast<std::uint8_t>(c));
  out.resize(4096 + 1, 'b');  // of the 4096 codes only 4095 spells two bytes
  return out;
}

struct LzwCase {
  const char* name;
  Bytes input;
  Bytes want;
};

TEST(LzwExpand, Blocks) {
  // After 'A', 'B', 256 the table holds 256 = "AB" and 257 = "BA". In 'A', 256, 257 a code arrives
  // before its entry is complete, so it is the previous string plus that string's first letter:
  // "A", "AA", "AAA".
  const LzwCase cases[] = {
      {"no input", {}, {}},
      {"a count cut short", {0x09}, {}},
      // 09 00 | 41 20 04 | 00 01: "A", "B", then entry 256 = "AB"
      {"odd code count ends in two bytes", {0x09, 0x00, 0x41, 0x20, 0x04, 0x00, 0x01}, Text("ABAB")},
      {"even code count", LzwBlock({'A', 'B', 256, 257}), Text("ABABBA")},
      {"a code naming the entry being added", LzwBlock({'A', 256, 257}), Text("AAAAAA")},
      {"a stray nibble is ignored", LzwBlock({'A', 'B'}, 7), Text("AB")},
      {"a zero count ends the data", Join({LzwBlock({}), LzwBlock({'A'})}), {}},
      {"a short block ends the data", Join({LzwBlock({'A'}), LzwBlock({'B'})}), Text("A")},
      {"a block of 4095 codes ends the data", Join({LzwBlock(LzwCodes(4095, 'a')), LzwBlock({'B'})}),
       Bytes(4095, 'a')},
      {"the table stops growing at 4096 entries", LzwBlock(FullBlock()), FullBlockText()},
      {"each full block starts a fresh table",
       Join({LzwBlock(FullBlock()), LzwBlock({'C', 'D', 256})}),
       Join({FullBlockText(), Text("CDCD")})},
  };
  for (const auto& c : cases) {
    const Bytes got = Expand(c.input);
    EXPECT_TRUE(got == c.want) << c.name << "\n" << HexDiff(c.want, got);
  }
}

TEST(LzwExpand, DamagedBlocksKeepWhatCameBefore) {
  Bytes cut = LzwBlock({'A', 'B', 'C', 'D', 'E'});
  // Five codes take eight bytes after the count. The five bytes left hold three whole codes and
  // four bits of the next.
  cut.resize(cut.size() - 3);  // cut inside the fourth code
  Bytes stray = LzwBlock({'A', 'B', 'C', 'D', 'E'});
  stray.resize(2 + 3 * 2 + 1);  // two pairs and the first byte of the fifth code
  // After 'A', 'B' only entry 256 exists and 257 is next, so 258 names nothing and expansion stops
  // with "AB" kept. A count above 4096 codes yields nothing from its block.
  const LzwCase cases[] = {
      {"a first code beyond the fresh table", LzwBlock({256, 'A'}), {}},
      {"a code beyond the next entry", LzwBlock({'A', 'B', 258, 'C'}), Text("AB")},
      {"a block cut short", cut, Text("ABC")},
      {"a block cut one byte after a pair", stray, Text("ABCD")},
      {"a count past the end of the input", LzwBlock({'A', 'B'}, 3000), Text("AB")},
      {"more than 4096 codes", LzwBlock(LzwCodes(4097, 'A')), {}},
      {"damage in a later block",
       Join({LzwBlock(FullBlock()), LzwBlock({'C', 300})}), Join({FullBlockText(), Text("C")})},
  };
  for (const auto& c : cases) {
    const Bytes got = Expand(c.input);
    EXPECT_TRUE(got == c.want) << c.name << "\n" << HexDiff(c.want, got);
  }
}

TEST(LzwExpand, StopsBeforeTheCodeThatWouldPassTheLimit) {
  const Bytes input = LzwBlock({'A', 'B', 256, 257});  // A B AB BA
  // A code's string is written whole or not at all. The totals run 1, 2, 4, 6, so limit 3 stops at
  // 2 and limit 5 at 4.
  const std::pair<std::size_t, std::string> cases[] = {
      {0, ""}, {1, "A"}, {3, "AB"}, {4, "ABAB"}, {5, "ABAB"}, {6, "ABABBA"}, {100, "ABABBA"},
  };
  for (const auto& [limit, text] : cases) {
    MemoryView view(input);
    MemoryStream output;
    EXPECT_EQ(ExpandLzwImage(output, view, limit), text.size()) << limit;
    EXPECT_EQ(output.Take(), Text(text)) << limit;
  }
}

TEST(LzwExpand, OutputIsBounded) {
  // Each code one byte longer than the last: some 7.4 MB from every 6 KiB block.
  LzwCodes codes = {'A'};
  // Once the table is full the minimum holds the code at 4095, which the last 255 codes repeat.
  for (std::uint16_t next = 256; codes.size() < 4096; next = static_cast<std::uint16_t>(std::min(next + 1, 4095))) {
    codes.push_back(next);
  }
  Bytes input;
  for (int i = 0; i < 4; ++i) input = Join({input, LzwBlock(codes)});
  MemoryView view(input);
  MemoryStream output;
  const std::uint32_t count = ExpandLzwImage(output, view);
  EXPECT_LE(count, kMaxExpandedSize);
  // The longest string here is entry 4095 with 3841 bytes, so stopping before the code that does
  // not fit leaves a gap smaller than 4096.
  EXPECT_GT(count, kMaxExpandedSize - 4096);
  EXPECT_EQ(count, output.Size());
}

Bytes Scrambled(std::size_t count) {
  Bytes out(count);
  std::uint32_t seed = 9;
  for (auto& b : out) {
    // The fixed seed gives the same letters 'a' to 'x' on each run. The high half is used because
    // the low bits of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>((seed >> 16) % 24 + 'a');
  }
  return out;
}

TEST(LzwRoundTrip, ExpandsToExactlyWhatWasCompressed) {
  const std::pair<const char*, Bytes> cases[] = {
      {"empty", {}},
      {"one byte", {0x7F}},
      {"two full blocks and a short one", Scrambled(30000)},
      {"runs", Bytes(100000, 0xE5)},
  };
  for (const auto& [name, data] : cases) {
    const Bytes got = Expand(test::CompressLzw(data));
    EXPECT_TRUE(got == data) << name << "\n" << HexDiff(data, got);
  }
  // Guards the case name above: without a third block, the change from one full block to the next
  // would go untested.
  EXPECT_GE(test::ParseLzw(Scrambled(30000)).size(), 3u);
}

TEST(LzwRealImages, AdvancedTeledisk105IsTheNormalBodyCompressed) {
  const std::string dir = test::SharedFixtureDir();
  if (dir.empty()) GTEST_SKIP() << "no real images: ../shared/fixtures/td0 is absent";
  const Bytes adv = test::ReadFileBytes(dir + "/td105_adv.td0");
  const Bytes norm = test::ReadFileBytes(dir + "/td105_norm.td0");
  ASSERT_GT(adv.size(), 12u);
  ASSERT_GT(norm.size(), 12u);
  // Only the bodies are compared, from byte 12 on; the size checks above keep these iterators in
  // range.
  const Bytes adv_body(adv.begin() + 12, adv.end());
  const Bytes norm_body(norm.begin() + 12, norm.end());
  const Bytes expanded = Expand(adv_body);
  EXPECT_TRUE(expanded == norm_body) << HexDiff(norm_body, expanded);
  const Bytes compressed = test::CompressLzw(norm_body);
  EXPECT_TRUE(compressed == adv_body) << HexDiff(adv_body, compressed);
}

}  // namespace
}  // namespace td0
