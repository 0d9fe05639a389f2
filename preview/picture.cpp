/*
 * Draws on an in-memory picture and writes it out as a 16-bit BMP. Drawing clips to the picture
 * first, because Pixel and SetPixel do no bounds check of their own. SaveBmp16 and Bmp16FileSize
 * share one row length helper, so the size computed beforehand matches the bytes written.
 */
#include "preview/picture.h"

#include <algorithm>
#include <array>

#include "stream/byte_order.h"

namespace td0 {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kPixelOffset = kFileHeaderSize + kInfoHeaderSize;

// Two bytes a pixel, rounded up to a multiple of 4: width 3 gives (6 + 3) / 4 * 4 = 8.
std::size_t Bmp16RowBytes(int width) noexcept {
  return (static_cast<std::size_t>(std::max(width, 0)) * 2 + 3) / 4 * 4;
}

}  // namespace

Picture::Picture(int width, int height) {
  // Returning here keeps the zero defaults, so the sizes and the pixel vector agree that the
  // picture is empty.
  if (width < 1 || height < 1) return;
  width_ = width;
  height_ = height;
  pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Rgb{});
}

void Picture::FillRect(int left, int top, int right, int bottom, Rgb colour) noexcept {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, width_);
  bottom = std::min(bottom, height_);
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) SetPixel(x, y, colour);
  }
}

void Picture::Draw(const Picture& source, int x, int y) noexcept {
  // Widened so that a far-off corner cannot overflow.
  const long long left = std::max<long long>(x, 0);
  const long long top = std::max<long long>(y, 0);
  const long long right = std::min<long long>(static_cast<long long>(x) + source.width_, width_);
  const long long bottom = std::min<long long>(static_cast<long long>(y) + source.height_, height_);
  for (long long row = top; row < bottom; ++row) {
    for (long long column = left; column < right; ++column) {
      // Subtracting the corner gives the source pixel: with x = -10, column 0 takes source column
      // 10.
      SetPixel(static_cast<int>(column), static_cast<int>(row),
               source.Pixel(static_cast<int>(column - x), static_cast<int>(row - y)));
    }
  }
}

std::size_t Bmp16FileSize(int width, int height) noexcept {
  // For 256 x 192 this is 54 + 512 * 192 = 98358.
  return kPixelOffset + Bmp16RowBytes(width) * static_cast<std::size_t>(std::max(height, 0));
}

void SaveBmp16(const Picture& picture, Stream& out) {
  const int width = picture.Width();
  const int height = picture.Height();
  const std::size_t row_bytes = Bmp16RowBytes(width);
  const std::size_t file_size = Bmp16FileSize(width, height);

  // Fields not set below, such as compression and resolution, rely on this zero fill.
  std::array<std::uint8_t, kPixelOffset> head{};
  head[0] = 'B';
  head[1] = 'M';
  PutLe32(&head[2], static_cast<std::uint32_t>(file_size));
  PutLe32(&head[10], static_cast<std::uint32_t>(kPixelOffset));
  PutLe32(&head[14], static_cast<std::uint32_t>(kInfoHeaderSize));
  PutLe32(&head[18], static_cast<std::uint32_t>(width));
  PutLe32(&head[22], static_cast<std::uint32_t>(height));
  PutLe16(&head[26], 1);
  PutLe16(&head[28], 16);
  PutLe32(&head[34], static_cast<std::uint32_t>(file_size - kPixelOffset));
  out.Write(head.data(), head.size());

  // One buffer serves every row; the loop writes only the pixel bytes, so the padding stays zero.
  std::vector<std::uint8_t> row(row_bytes, 0);
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      PutLe16(&row[static_cast<std::size_t>(x) * 2], ToRgb555(picture.Pixel(x, y)));
    }
    out.Write(row.data(), row.size());
  }
}

}  // namespace td0
