#include "teledisk/lzhuf.h"

namespace td0 {

std::uint32_t LzhufDecoder::ExpandCompressedImage(Stream&, Stream&, std::uint32_t) { return 0; }

}  // namespace td0
