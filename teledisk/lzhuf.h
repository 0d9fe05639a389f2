// Expansion of "td" images from format version 2.0 on: LZSS over a 4096-byte
// ring with adaptive Huffman codes. (Placeholder until the decoder lands.)
#pragma once

#include <cstdint>

#include "stream/stream.h"

namespace td0 {

class LzhufDecoder {
 public:
  // Expands the compressed_size bytes at input's position into output.
  std::uint32_t ExpandCompressedImage(Stream& output, Stream& input, std::uint32_t compressed_size);
};

}  // namespace td0
