// The compressed twin of a plain image, as Teledisk's "advanced" mode saves it.
#pragma once

#include <cstdint>
#include <span>

#include "tests/support/image_builder.h"

namespace td0::test {

// The same header with the signature "td", and the body after it compressed
// as the header's version calls for: LZW below 20, LZSS-Huffman from 20 on.
Bytes CompressImage(std::span<const std::uint8_t> plain);

}  // namespace td0::test
