// The realistic floppy the benchmarks load: 80 cylinders, 2 sides, 9 to 18
// sectors of 512 bytes per track holding text, code-like bytes and fill.
#pragma once

#include <cstdint>

#include "tests/support/image_builder.h"

namespace td0::bench {

// The plain image with Teledisk's check values, in the format `version`.
test::Bytes FloppyImage(std::uint8_t version = 21);

}  // namespace td0::bench
