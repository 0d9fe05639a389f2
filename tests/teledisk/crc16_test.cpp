/*
 * Pins the CRC-16 down from two sides: a table of known values fixes the result and its stored
 * forms, and a slow bit-by-bit reference checks random data of many lengths and starts. The
 * reference then serves as the judge for each faster path the processor offers, with and without
 * copying. The last tests cover the edges of the pointer interface, lengths of zero or less and
 * repeated calls. No state passes between tests, and the random data come from fixed seeds, so a
 * failure repeats.
 */
#include "teledisk/crc16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "stream/byte_order.h"

namespace td0 {
namespace {

// The standard form, bit by bit: MSB first, polynomial 0xA097, initial 0.
std::uint16_t BitwiseStandardCrc(std::span<const std::uint8_t> data) {
  unsigned c = 0;
  for (std::uint8_t b : data) {
    // The byte enters at the top of the 16-bit register. For the single byte 0x01 the register
    // starts as 0x0100, seven plain shifts bring it to 0x8000, and the eighth pushes the bit out
    // and leaves the polynomial itself, 0xA097. The masks are needed because unsigned is wider
    // than 16 bits.
    c ^= unsigned{b} << 8;
    for (int i = 0; i < 8; ++i) c = (c & 0x8000) ? ((c << 1) ^ 0xA097) & 0xFFFF : (c << 1) & 0xFFFF;
  }
  return static_cast<std::uint16_t>(c);
}

// One input with its CRC as a number and in both forms a file stores: two bytes, low byte first,
// or the low byte alone.
struct CheckCase {
  const char* name;
  std::vector<std::uint8_t> input;
  std::uint16_t crc;
  std::array<std::uint8_t, 2> two_byte_check;
  std::uint8_t one_byte_check;
};

TEST(Crc16, GivesTheCheckValuesInEveryStoredForm) {
  // With an initial value of 0, zero bytes leave the register at 0, so a thousand of them give the
  // same CRC as no input at all. The two header rows differ only in their last byte.
  const CheckCase cases[] = {
      {"digits", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x0FB3, {0xB3, 0x0F}, 0xB3},
      {"abc", {'a', 'b', 'c'}, 0x8089, {0x89, 0x80}, 0x89},
      {"01", {0x01}, 0xA097, {0x97, 0xA0}, 0x97},
      {"nothing", {}, 0x0000, {0x00, 0x00}, 0x00},
      {"zeros", std::vector<std::uint8_t>(1000, 0), 0x0000, {0x00, 0x00}, 0x00},
      {"one-side header", {0x54, 0x44, 0x00, 0x00, 0x15, 0x00, 0x02, 0x00, 0x00, 0x01}, 0x3ACC, {0xCC, 0x3A}, 0xCC},
      {"two-side header", {0x54, 0x44, 0x00, 0x00, 0x15, 0x00, 0x02, 0x00, 0x00, 0x02}, 0x7BE2, {0xE2, 0x7B}, 0xE2},
      {"track 9/0/0", {0x09, 0x00, 0x00}, 0x3234, {0x34, 0x32}, 0x34},
      {"track 16/39/1", {0x10, 0x27, 0x01}, 0x6DF1, {0xF1, 0x6D}, 0xF1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint16_t crc = Crc16(c.input.data(), static_cast<std::int32_t>(c.input.size()));
    EXPECT_EQ(crc, c.crc);
    EXPECT_EQ(Crc16(c.input), c.crc);
    std::array<std::uint8_t, 2> stored{};
    // For the digits, 0x0FB3 is stored as B3 0F, and the one-byte check keeps just B3.
    PutLe16(stored.data(), crc);
    EXPECT_EQ(stored, c.two_byte_check);
    EXPECT_EQ(OneByteCheck(crc), c.one_byte_check);
  }
}

TEST(Crc16, IsTheStandardCrc) {
  std::mt19937 random(5);
  for (std::size_t length : {1u, 2u, 3u, 17u, 128u, 4096u}) {
    std::vector<std::uint8_t> data(length);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    const std::uint16_t c = BitwiseStandardCrc(data);
    EXPECT_EQ(Crc16(data), c) << length << " bytes";
    // Files store it little-endian for two bytes, its low byte for one.
    std::uint8_t stored[2];
    PutLe16(stored, Crc16(data));
    EXPECT_EQ(stored[0], c & 0xFF);
    EXPECT_EQ(stored[1], c >> 8);
    EXPECT_EQ(OneByteCheck(Crc16(data)), c & 0xFF);
  }
}

// Long data take a faster road where the processor has one: every length
// around its block sizes, from starts of every alignment, must agree.
TEST(Crc16, AgreesWithTheBitwiseCrcAtEveryLengthAndStart) {
  std::mt19937 random(11);
  // Must stay larger than the longest part plus the last start, 16399 + 15 = 16414 bytes.
  std::vector<std::uint8_t> data(20000);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (std::size_t n : {511u, 512u, 513u, 1024u, 4096u, 8192u, 16384u, 16399u}) lengths.push_back(n);
  for (const std::size_t length : lengths) {
    for (const std::size_t start : {0u, 1u, 7u, 15u}) {
      const std::span<const std::uint8_t> part(data.data() + start, length);
      const std::uint16_t c = BitwiseStandardCrc(part);
      ASSERT_EQ(Crc16(part), c) << length << " bytes from " << start;
      // Every way the processor here offers, not only the fastest one, each
      // also copying the bytes as it goes: exactly them, nothing past them.
      std::vector<std::uint8_t> copy(length + 32);
      for (const Crc16Path path : {Crc16Path::kTable, Crc16Path::kFolded, Crc16Path::kWideFolded}) {
        // Asking for a path this processor lacks could run instructions it does not know.
        if (!Crc16PathAvailable(path)) continue;
        ASSERT_EQ(Crc16Via(path, part), c) << "path " << static_cast<int>(path) << ", " << length
                                           << " bytes from " << start;
        // Refilled for each path, so that one which copies nothing cannot pass on the bytes the
        // path before it left.
        std::fill(copy.begin(), copy.end(), std::uint8_t{0xA5});
        // The copy starts 16 bytes in, which leaves 16 bytes of 0xA5 on either side; the checks
        // below find them changed if a path writes whole vectors past either end.
        ASSERT_EQ(Crc16Via(path, part, copy.data() + 16), c) << "copying, path " << static_cast<int>(path);
        ASSERT_TRUE(std::equal(part.begin(), part.end(), copy.begin() + 16)) << length << " bytes from " << start;
        ASSERT_TRUE(std::all_of(copy.begin(), copy.begin() + 16, [](std::uint8_t b) { return b == 0xA5; }));
        ASSERT_TRUE(std::all_of(copy.end() - 16, copy.end(), [](std::uint8_t b) { return b == 0xA5; }));
      }
      std::vector<std::uint8_t> copied(length);
      ASSERT_EQ(CopyWithCrc16(copied.data(), part), c);
      ASSERT_TRUE(std::equal(part.begin(), part.end(), copied.begin()));
    }
  }
}

TEST(Crc16, ALengthOfZeroOrLessReadsNothing) {
  // The null pointer proves the point: a length taken as unsigned would become huge and the read
  // would crash.
  EXPECT_EQ(Crc16(nullptr, 0), 0);
  EXPECT_EQ(Crc16(nullptr, -1), 0);
  EXPECT_EQ(Crc16(nullptr, INT32_MIN), 0);
}

TEST(Crc16, StartsAfreshOnEveryCall) {
  const std::uint8_t one = 0x01;
  EXPECT_EQ(Crc16(&one, 1), 0xA097);
  // A register kept from the first call would give another value here.
  EXPECT_EQ(Crc16(&one, 1), 0xA097);
}

}  // namespace
}  // namespace td0
