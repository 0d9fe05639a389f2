// The preview picture as a BMP file image, drawn from the native build's
// copy of the disk icon or from no icon at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/bitmap_resource.h"
#include "preview/dib.h"
#include "preview/preview.h"
#include "stream/byte_order.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kPixels = 54;  // offset of the pixels in the file

td0::Picture DiskIcon() { return td0::DecodeDib(td0::platform::FindBitmapResource(td0::platform::kDiskIconResource)); }

// The 16-bit word of the picture's pixel (x, y), counted from the top left.
std::uint16_t WordAt(const Bytes& bmp, int x, int y) {
  const std::size_t row_from_bottom = static_cast<std::size_t>(191 - y);
  return td0::GetLe16(&bmp[kPixels + row_from_bottom * 512 + static_cast<std::size_t>(x) * 2]);
}

TEST(BuildPreviewBmp, WritesTheHeadersOfA16BitBmp) {
  const Bytes chunk = td0::BuildPreviewBmp(DiskIcon());
  ASSERT_EQ(chunk.size(), 98358u);
  struct Field {
    std::size_t offset, size;
    std::uint32_t value;
    const char* name;
  };
  const Field fields[] = {
      {0, 2, 0x4D42, "type BM"},         {2, 4, 98358, "file size"},
      {6, 2, 0, "reserved"},             {8, 2, 0, "reserved"},
      {10, 4, 54, "pixel offset"},       {14, 4, 40, "info header size"},
      {18, 4, 256, "width"},             {22, 4, 192, "height, bottom row first"},
      {26, 2, 1, "planes"},              {28, 2, 16, "bits per pixel"},
      {30, 4, 0, "compression"},         {38, 4, 0, "x resolution"},
      {42, 4, 0, "y resolution"},        {46, 4, 0, "colours used"},
      {50, 4, 0, "colours important"},
  };
  for (const auto& f : fields) {
    const std::uint8_t* at = &chunk[f.offset];
    EXPECT_EQ(f.size == 2 ? td0::GetLe16(at) : td0::GetLe32(at), f.value) << f.name;
  }
  const std::uint32_t image_size = td0::GetLe32(&chunk[34]);
  EXPECT_TRUE(image_size == 0 || image_size == 98304) << image_size;
}

TEST(BuildPreviewBmp, DrawsTheIconAt110And80OnWhite) {
  const td0::Picture icon = DiskIcon();
  ASSERT_EQ(icon.Width(), 35);
  ASSERT_EQ(icon.Height(), 32);
  const Bytes chunk = td0::BuildPreviewBmp(icon);

  for (const auto& [x, y] : {std::pair{0, 0}, {255, 0}, {0, 191}, {255, 191}}) {
    EXPECT_EQ(WordAt(chunk, x, y), 0x7FFF) << "corner " << x << ", " << y;
  }
  // The top-left pixel is the first of the last row in the file.
  EXPECT_EQ(td0::GetLe16(&chunk[kPixels + 191 * 512]), 0x7FFF);

  int left = 256, top = 192, right = -1, bottom = -1;
  for (int y = 0; y < 192; ++y) {
    for (int x = 0; x < 256; ++x) {
      if (WordAt(chunk, x, y) == 0x7FFF) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  }
  EXPECT_EQ(left, 110);
  EXPECT_EQ(right, 144);
  EXPECT_EQ(top, 80);
  EXPECT_EQ(bottom, 111);

  // Every icon pixel, white ones included, copied as its 5-5-5 grey: c * 0x0421.
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 35; ++x) {
      const int c = icon.Pixel(x, y).red / 8;
      ASSERT_EQ(WordAt(chunk, 110 + x, 80 + y), c * 0x0421) << "icon pixel " << x << ", " << y;
    }
  }
  // The icon's top-left pixel lands in row 111 counted from the bottom.
  EXPECT_EQ(td0::GetLe16(&chunk[kPixels + 111 * 512 + 110 * 2]), td0::ToRgb555(icon.Pixel(0, 0)));
}

TEST(BuildPreviewBmp, WithoutTheIconEveryPixelIsWhite) {
  const Bytes chunk = td0::BuildPreviewBmp(td0::Picture{});
  ASSERT_EQ(chunk.size(), 98358u);
  int white = 0;
  for (std::size_t at = kPixels; at < chunk.size(); at += 2) white += td0::GetLe16(&chunk[at]) == 0x7FFF;
  EXPECT_EQ(white, 49152);
}

TEST(BuildPreviewBmp, EveryPreviewIsTheSame) {
  EXPECT_EQ(td0::BuildPreviewBmp(DiskIcon()), td0::BuildPreviewBmp(DiskIcon()));
}

TEST(DrawPreview, PlacesTheIconAtTheHalvedRemainderRoundedTowardZero) {
  struct Case {
    int width, height;  // of the icon
    int x, y;           // where its top-left corner goes
  };
  const Case cases[] = {
      {35, 32, 110, 80}, {1, 1, 127, 95},   {2, 3, 127, 94},      {256, 192, 0, 0},
      {257, 193, 0, 0},  {258, 194, -1, -1}, {300, 200, -22, -4}, {256, 1, 0, 95},
  };
  for (const auto& c : cases) {
    // Colours that tell each icon pixel from its neighbours and from white.
    td0::Picture icon(c.width, c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        icon.SetPixel(x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7});
      }
    }
    const td0::Picture picture = td0::DrawPreview(icon);
    ASSERT_EQ(picture.Width(), 256);
    ASSERT_EQ(picture.Height(), 192);
    for (int y = 0; y < 192; ++y) {
      for (int x = 0; x < 256; ++x) {
        const bool on_icon = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height;
        const td0::Rgb want = on_icon ? icon.Pixel(x - c.x, y - c.y) : td0::kWhite;
        ASSERT_EQ(picture.Pixel(x, y), want)
            << c.width << " x " << c.height << " icon, picture pixel " << x << ", " << y;
      }
    }
  }
}

}  // namespace
