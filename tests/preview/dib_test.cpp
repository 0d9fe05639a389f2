// Reading the DIB bytes of a bitmap resource into a picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "preview/dib.h"
#include "stream/byte_order.h"

namespace {

using td0::Rgb;
using Bytes = std::vector<std::uint8_t>;

// Red and teal change when their red and blue channels are swapped, so a wrong byte order in the
// colour table cannot pass unnoticed. Grey alone would hide it.
constexpr Rgb kRed = {200, 10, 20};
constexpr Rgb kTeal = {0, 128, 128};
constexpr Rgb kGrey = {86, 86, 86};

// A DIB with a 40-byte info header, the colours given (stored blue, green,
// red, 0) and the row bytes as given, padding included.
Bytes Dib(std::int32_t width, std::int32_t height, std::uint16_t bits, std::vector<Rgb> colours,
          std::vector<Bytes> rows, std::uint32_t colours_used = 0xFFFFFFFF) {
  // Fields not set below stay zero, among them the compression field at offset 16.
  Bytes dib(40, 0);
  td0::PutLe32(&dib[0], 40);
  td0::PutLe32(&dib[4], static_cast<std::uint32_t>(width));
  // A negative height keeps its two's complement bits through the cast: -2 is stored as
  // 0xFFFFFFFE.
  td0::PutLe32(&dib[8], static_cast<std::uint32_t>(height));
  td0::PutLe16(&dib[12], 1);
  td0::PutLe16(&dib[14], bits);
  // 0xFFFFFFFF means "count the colours given". Any other value is written as it is, so a test can
  // store 0 or a count that disagrees with the table.
  td0::PutLe32(&dib[32], colours_used == 0xFFFFFFFF ? static_cast<std::uint32_t>(colours.size()) : colours_used);
  for (const Rgb& c : colours) dib.insert(dib.end(), {c.blue, c.green, c.red, 0});
  for (const Bytes& row : rows) dib.insert(dib.end(), row.begin(), row.end());
  return dib;
}

// 3 x 2, 8 bits: top row red, teal, grey; bottom row grey, grey, red.
Bytes BottomUp8() { return Dib(3, 2, 8, {kRed, kTeal, kGrey}, {{2, 2, 0, 0}, {0, 1, 2, 0}}); }

// The size checks come first because ASSERT leaves this helper on a mismatch, which keeps the
// loops inside `want`. An expected picture needs at least one row.
void ExpectPixels(const td0::Picture& picture, const std::vector<std::vector<Rgb>>& want) {
  ASSERT_EQ(picture.Height(), static_cast<int>(want.size()));
  ASSERT_EQ(picture.Width(), static_cast<int>(want[0].size()));
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x) {
      EXPECT_EQ(picture.Pixel(x, y), want[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)])
          << "pixel " << x << ", " << y;
    }
  }
}

// Both DIBs hold the same picture. Positive height stores the bottom row first, height -2 the top
// row first, and both must decode to the same pixels. Each row of 3 indexes carries one padding
// byte.
TEST(DecodeDib, ReadsBottomUpAndTopDownRowsThroughTheColourTable) {
  ExpectPixels(td0::DecodeDib(BottomUp8()), {{kRed, kTeal, kGrey}, {kGrey, kGrey, kRed}});
  ExpectPixels(td0::DecodeDib(Dib(3, -2, 8, {kRed, kTeal, kGrey}, {{0, 1, 2, 0}, {2, 2, 0, 0}})),
               {{kRed, kTeal, kGrey}, {kGrey, kGrey, kRed}});
}

// In the 1-bit case the first byte 1011'0000 gives pixels 0 to 7 and the top two bits of 0100'0000
// give pixels 8 and 9, red then teal. The remaining bits are padding.
TEST(DecodeDib, ReadsFourAndOneBitPixelsHighBitsFirst) {
  // 5 pixels of 4 bits: 0 1 / 1 0 / 1 and padding to 4 bytes.
  ExpectPixels(td0::DecodeDib(Dib(5, 1, 4, {kRed, kTeal}, {{0x01, 0x10, 0x10, 0}})),
               {{kRed, kTeal, kTeal, kRed, kTeal}});
  // 10 pixels of 1 bit, with colours used 0 meaning both colours.
  ExpectPixels(td0::DecodeDib(Dib(10, 1, 1, {kRed, kTeal}, {{0b1011'0000, 0b0100'0000, 0, 0}}, 0)),
               {{kTeal, kRed, kTeal, kTeal, kRed, kRed, kRed, kRed, kRed, kTeal}});
}

TEST(DecodeDib, AnythingElseOrAnythingCutShortIsEmpty) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
  };
  // The unchanged DIB has 60 bytes: 40 of header, 12 of colours, 8 of pixels. Seven colours would
  // end at byte 68, past the end. The byte at 40 + 12 + 1 is the second pixel of the first stored
  // row, and index 3 is the first one outside a table of three. Dropping the last byte removes
  // only padding, yet that counts as cut short. Height 0x80000000 is the one negative value that
  // has no positive counterpart in 32 bits.
  const Case cases[] = {
      {"header cut short", [](Bytes& d) { d.resize(39); }},
      {"header size below 40", [](Bytes& d) { td0::PutLe32(&d[0], 12); }},
      {"header size past the end", [](Bytes& d) { td0::PutLe32(&d[0], 4000); }},
      {"width 0", [](Bytes& d) { td0::PutLe32(&d[4], 0); }},
      {"negative width", [](Bytes& d) { td0::PutLe32(&d[4], 0xFFFFFFFD); }},
      {"height 0", [](Bytes& d) { td0::PutLe32(&d[8], 0); }},
      {"lowest height", [](Bytes& d) { td0::PutLe32(&d[8], 0x80000000); }},
      {"huge width", [](Bytes& d) { td0::PutLe32(&d[4], 0x7FFFFFFF); }},
      {"huge height", [](Bytes& d) { td0::PutLe32(&d[8], 0x7FFFFFFF); }},
      {"two planes", [](Bytes& d) { td0::PutLe16(&d[12], 2); }},
      {"16 bits per pixel", [](Bytes& d) { td0::PutLe16(&d[14], 16); }},
      {"24 bits per pixel", [](Bytes& d) { td0::PutLe16(&d[14], 24); }},
      {"compressed", [](Bytes& d) { td0::PutLe32(&d[16], 1); }},
      {"257 colours", [](Bytes& d) { td0::PutLe32(&d[32], 257); }},
      {"colour table past the end", [](Bytes& d) { td0::PutLe32(&d[32], 7); }},
      {"pixels cut short", [](Bytes& d) { d.pop_back(); }},
      {"index past the colour table", [](Bytes& d) { d[40 + 12 + 1] = 3; }},
  };
  // Shows that the base decodes, so an empty result below comes from the one change made.
  ASSERT_FALSE(td0::DecodeDib(BottomUp8()).Empty());
  for (const auto& c : cases) {
    // Each case starts from a fresh copy, so changes do not add up.
    Bytes dib = BottomUp8();
    c.change(dib);
    EXPECT_TRUE(td0::DecodeDib(dib).Empty()) << c.what;
  }
  EXPECT_TRUE(td0::DecodeDib({}).Empty());
}

}  // namespace
