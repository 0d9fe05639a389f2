#include <cstring>
#include <new>
#include <vector>

#include "plugin/module_state.h"
#include "plugin/operations.h"
#include "preview/bitmap_resource.h"
#include "preview/preview.h"

namespace td0::plugin {

Attachment BuildPreviewBlob() noexcept {
  try {
    // A missing icon is no failure: the preview is then plain white.
    const std::vector<std::uint8_t> chunk = BuildPreview(LoadBitmapResource(kDiskIconResource));
    std::uint8_t* blob = AllocateBlob(chunk.size());
    if (blob == nullptr) return {};
    std::memcpy(blob, chunk.data(), chunk.size());
    return {blob, static_cast<std::uint32_t>(chunk.size())};
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace td0::plugin
