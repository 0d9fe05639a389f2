// The preview: what a host that asks for a preview instead of a disk is
// given. The same picture for every image: the disk icon centred on a white
// field of 256 x 192, as a BMP file image (the plug-in frames it as a "PRVW"
// chunk).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "preview/picture.h"

namespace td0 {

inline constexpr int kPreviewWidth = 256;
inline constexpr int kPreviewHeight = 192;
// 54 bytes of headers and 192 rows of 256 two-byte pixels.
inline constexpr std::size_t kPreviewBmpSize = 98358;

// The white picture with `icon` copied onto it, its top-left corner at
// ((256 - width) / 2, (192 - height) / 2), each division rounding toward
// zero. An empty icon leaves the picture all white.
Picture DrawPreview(const Picture& icon);

// The BMP file image of DrawPreview(icon) that SaveBmp16 writes (16-bit
// 5-5-5, bottom row first, no colour table). Always kPreviewBmpSize bytes.
std::vector<std::uint8_t> BuildPreviewBmp(const Picture& icon);

}  // namespace td0
