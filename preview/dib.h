// Reading the device-independent bitmap that a Windows bitmap resource holds:
// an info header, a colour table and the pixels, without a file header.
//
//   offset  size  field
//   0       4     header size; 40 or more, the colour table follows the header
//   4       4     width, at least 1
//   8       4     height, signed: above 0 the bottom row comes first, below 0
//                 the top row
//   12      2     planes, 1
//   14      2     bits per pixel: 1, 4 or 8, each pixel a colour table index
//   16      4     compression, 0 (none)
//   20      12    image size and resolution, not needed
//   32      4     colours used; 0 means 2 to the bits per pixel
//   36      4     colours important, not needed
//   ...           colours used times blue, green, red, reserved
//   ...           the rows, each padded to a multiple of 4 bytes; within a
//                 byte the leftmost pixel sits in the high bits
#pragma once

#include <cstdint>
#include <span>

#include "preview/picture.h"

namespace td0 {

// The picture `dib` holds, or the empty picture when it is not a bitmap of
// the form above, is cut short, or a pixel names a colour past the table.
// Never reads outside `dib`.
Picture DecodeDib(std::span<const std::uint8_t> dib);

}  // namespace td0
