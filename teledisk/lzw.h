// Expansion of "td" images older than format version 2.0 (12-bit LZW in
// blocks). (Placeholder until the decoder lands.)
#pragma once

#include <cstdint>

#include "stream/stream.h"

namespace td0 {

// Expands everything from input's position to its end into output.
std::uint32_t ExpandLzwImage(Stream& output, Stream& input);

}  // namespace td0
