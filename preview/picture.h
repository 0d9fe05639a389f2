// A small picture to draw the preview on: 24-bit colours, top row first,
// with the few operations the preview needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stream/stream.h"

namespace td0 {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  friend constexpr bool operator==(Rgb, Rgb) = default;
};

inline constexpr Rgb kWhite = {255, 255, 255};

class Picture {
 public:
  // The empty picture, 0 x 0.
  Picture() = default;
  // Every pixel black; a width or height below 1 gives the empty picture.
  Picture(int width, int height);

  int Width() const noexcept { return width_; }
  int Height() const noexcept { return height_; }
  bool Empty() const noexcept { return pixels_.empty(); }

  // (x, y) must lie inside the picture.
  Rgb Pixel(int x, int y) const noexcept { return pixels_[Index(x, y)]; }
  void SetPixel(int x, int y, Rgb colour) noexcept { pixels_[Index(x, y)] = colour; }

  // Fills columns left to right - 1 of rows top to bottom - 1; what lies
  // outside the picture is dropped.
  void FillRect(int left, int top, int right, int bottom, Rgb colour) noexcept;

  // Copies `source` with its top-left corner at (x, y). Every pixel drawn
  // replaces the one beneath, white included; what falls outside is dropped.
  void Draw(const Picture& source, int x, int y) noexcept;

 private:
  std::size_t Index(int x, int y) const noexcept {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
  }

  int width_ = 0;
  int height_ = 0;
  std::vector<Rgb> pixels_;
};

// The 16-bit 5-5-5 word of a colour: bit 15 clear, then red, green, blue in
// five bits each, every channel with its three low bits dropped.
constexpr std::uint16_t ToRgb555(Rgb colour) noexcept {
  return static_cast<std::uint16_t>(((colour.red >> 3) << 10) | ((colour.green >> 3) << 5) |
                                    (colour.blue >> 3));
}

// Length of the BMP file image that SaveBmp16 writes for a picture of this size.
std::size_t Bmp16FileSize(int width, int height) noexcept;

// Writes `picture` at the stream's position as a BMP file image:
//
//   offset  size  field
//   0       2     "BM"
//   2       4     file size, Bmp16FileSize
//   6       4     reserved, 0
//   10      4     offset of the pixels, 54
//   14      4     info header size, 40
//   18      4     width
//   22      4     height, positive: the bottom row comes first
//   26      2     planes, 1
//   28      2     bits per pixel, 16
//   30      4     compression, 0
//   34      4     image size, the pixel bytes
//   38      16    resolution both ways, colours used and important: all 0
//   54      ...   rows bottom first, 2 little-endian bytes a pixel (ToRgb555),
//                 each row padded with zeros to a multiple of 4 bytes
void SaveBmp16(const Picture& picture, Stream& out);

}  // namespace td0
