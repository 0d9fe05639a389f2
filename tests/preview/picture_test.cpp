// The drawing surface of the preview and its 16-bit BMP form.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "preview/picture.h"
#include "stream/memory_stream.h"
#include "tests/support/disk_records.h"

namespace {

using td0::Picture;
using td0::Rgb;

// One character per pixel, so that expectations read like pictures.
constexpr Rgb kColours[] = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
// Parallel to kColours: the character at index i names the colour at index i, so the two must
// change together.
constexpr char kNames[] = ".RGBK";

// The rows must all be as long as the first, and there must be at least one. A character that is
// not in kNames would make find return npos and index far outside kColours.
Picture FromRows(const std::vector<std::string>& rows) {
  Picture picture(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x) {
      const auto index = std::string(kNames).find(rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
      picture.SetPixel(x, y, kColours[index]);
    }
  }
  return picture;
}

std::vector<std::string> ToRows(const Picture& picture) {
  std::vector<std::string> rows;
  for (int y = 0; y < picture.Height(); ++y) {
    std::string row;
    for (int x = 0; x < picture.Width(); ++x) {
      // A colour outside the table stays '?', so an unexpected pixel shows up in the compared
      // rows.
      char name = '?';
      for (std::size_t i = 0; i < std::size(kColours); ++i) {
        if (kColours[i] == picture.Pixel(x, y)) name = kNames[i];
      }
      row += name;
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(Picture, StartsBlackAndNonPositiveSizesAreEmpty) {
  EXPECT_EQ(ToRows(Picture(3, 2)), (std::vector<std::string>{"KKK", "KKK"}));
  // One size that is zero or negative empties the whole picture: Picture(5, 0) reports width 0 as
  // well as height 0.
  for (const auto& [width, height] : {std::pair{0, 5}, {5, 0}, {-1, 5}, {5, -1}}) {
    const Picture picture(width, height);
    EXPECT_TRUE(picture.Empty());
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(picture.Height(), 0);
  }
}

// Right and bottom are exclusive. The blue rectangle from (-5, 2) to (2, 99) keeps only x 0 and 1
// of row 2, and the green one from (3, -1) to (4, 1) keeps only pixel (3, 0).
TEST(Picture, FillRectCoversLeftTopUpToRightBottomAndDropsTheRest) {
  Picture picture(4, 3);
  picture.FillRect(0, 0, 4, 3, td0::kWhite);
  picture.FillRect(1, 1, 3, 2, {255, 0, 0});
  picture.FillRect(-5, 2, 2, 99, {0, 0, 255});
  picture.FillRect(3, -1, 4, 1, {0, 255, 0});
  picture.FillRect(2, 0, 2, 3, {0, 0, 0});  // empty: right == left
  EXPECT_EQ(ToRows(picture), (std::vector<std::string>{"...G", ".RR.", "BB.."}));
}

TEST(Picture, DrawCopiesEveryPixelAndClipsAtEachEdge) {
  // The source holds white too: a plain copy draws it over the green.
  const Picture source = FromRows({"R.B", "KRK"});
  struct Case {
    int x, y;
    std::vector<std::string> want;
  };
  // Traced for (-1, -1): source pixel (1, 1), an R, lands at (0, 0) and its right neighbour K at
  // (1, 0), while the rest falls outside. Offsets 4, 3 and -3 put the source just past an edge.
  // With INT_MAX, adding the source's width to x would overflow an int, so clipping has to avoid
  // that sum.
  const Case cases[] = {
      {0, 0, {"R.BG", "KRKG", "GGGG"}},
      {1, 1, {"GGGG", "GR.B", "GKRK"}},
      {2, 2, {"GGGG", "GGGG", "GGR."}},
      {-1, -1, {"RKGG", "GGGG", "GGGG"}},
      {-2, 0, {"BGGG", "KGGG", "GGGG"}},
      {4, 0, {"GGGG", "GGGG", "GGGG"}},
      {0, 3, {"GGGG", "GGGG", "GGGG"}},
      {-3, 0, {"GGGG", "GGGG", "GGGG"}},
      {INT_MAX, INT_MAX, {"GGGG", "GGGG", "GGGG"}},
      {INT_MIN, INT_MIN, {"GGGG", "GGGG", "GGGG"}},
  };
  for (const auto& c : cases) {
    // A fresh green target for each case, so that any pixel drawn by mistake differs from G.
    Picture target = FromRows({"GGGG", "GGGG", "GGGG"});
    target.Draw(source, c.x, c.y);
    EXPECT_EQ(ToRows(target), c.want) << "at " << c.x << ", " << c.y;
  }
  Picture target = FromRows({"GG"});
  target.Draw(Picture{}, 0, 0);
  EXPECT_EQ(ToRows(target), (std::vector<std::string>{"GG"})) << "an empty source draws nothing";
}

TEST(ToRgb555, DropsTheThreeLowBitsOfEachChannel) {
  struct Case {
    Rgb colour;
    std::uint16_t word;
  };
  // Red sits in bits 10 to 14, green in 5 to 9, blue in 0 to 4. For (200, 100, 50) the fields are
  // 25, 12 and 6, and 25 * 1024 + 12 * 32 + 6 is 0x6586.
  const Case cases[] = {
      {{255, 255, 255}, 0x7FFF}, {{0, 0, 0}, 0x0000},    {{86, 86, 86}, 0x294A},
      {{7, 7, 7}, 0x0000},       {{8, 8, 8}, 0x0421},    {{255, 0, 0}, 0x7C00},
      {{0, 255, 0}, 0x03E0},     {{0, 0, 255}, 0x001F},  {{200, 100, 50}, 0x6586},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(td0::ToRgb555(c.colour), c.word)
        << int{c.colour.red} << "," << int{c.colour.green} << "," << int{c.colour.blue};
  }
  // Every grey g is g div 8 in all three fields.
  for (int g = 0; g < 256; ++g) {
    const auto v = static_cast<std::uint8_t>(g);
    // 0x0421 has the lowest bit of each field set, and g / 8 is at most 31, so the product copies
    // it into all three fields without a carry. Grey 86 gives 10 * 0x0421 = 0x294A.
    EXPECT_EQ(td0::ToRgb555({v, v, v}), (g / 8) * 0x0421) << g;
  }
}

TEST(SaveBmp16, WritesHeadersThenRowsBottomFirstPaddedToFourBytes) {
  const Picture picture = FromRows({"RGB", "K.K"});
  td0::MemoryStream out;
  out.Write("xy", 2);  // written at the stream's position, after what is there
  td0::SaveBmp16(picture, out);
  // The pixel offset 54 counts from the 'B', not from the start of the stream, so the two bytes
  // already there do not shift it. A row of 3 pixels takes 6 bytes and is padded to 8, which gives
  // 54 + 2 * 8 = 70 for the file.
  const std::vector<std::uint8_t> want = {
      'x', 'y',
      'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // type, file size, reserved, pixel offset
      40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0,            // info header size, width, height
      1, 0, 16, 0, 0, 0, 0, 0, 16, 0, 0, 0,           // planes, bits, compression, image size
      0, 0, 0, 0, 0, 0, 0, 0,                         // resolution
      0, 0, 0, 0, 0, 0, 0, 0,                         // colours used, important
      0x00, 0x00, 0xFF, 0x7F, 0x00, 0x00, 0, 0,       // bottom row: K . K, two bytes of padding
      0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0,       // top row: R G B
  };
  EXPECT_EQ(td0::Bmp16FileSize(3, 2), 70u);
  const auto got = out.Data();
  // The form with both end iterators also fails on a different length, so missing or extra bytes
  // are caught.
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin(), got.end()))
      << td0::test::HexDiff(want, got);
}

}  // namespace
