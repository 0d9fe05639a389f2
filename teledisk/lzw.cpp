#include "teledisk/lzw.h"

namespace td0 {

std::uint32_t ExpandLzwImage(Stream&, Stream&) { return 0; }

}  // namespace td0
