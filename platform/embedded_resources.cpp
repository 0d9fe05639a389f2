// The native build's bitmap resources: the bytes a Windows resource section
// would hold, generated from their sources at build time.
#include <cstring>

#include "platform/bitmap_resource.h"

namespace td0::platform {

namespace {

constexpr std::uint8_t kDiskIconDib[] = {
#include "disk_icon_dib.inc"
};

}  // namespace

std::span<const std::uint8_t> FindBitmapResource(const char* name) noexcept {
  if (name != nullptr && std::strcmp(name, kDiskIconResource) == 0) return kDiskIconDib;
  return {};
}

}  // namespace td0::platform
