/*
 * Builds the preview bitmap and copies it behind a chunk head into one block that the caller then
 * owns.
 */
#include <cstring>
#include <new>
#include <vector>

#include "container/container.h"
#include "platform/bitmap_resource.h"
#include "plugin/module_state.h"
#include "plugin/operations.h"
#include "preview/dib.h"
#include "preview/preview.h"

namespace td0::plugin {

Attachment BuildPreview() noexcept {
  try {
    // A missing icon is no failure: the preview is then plain white.
    const Picture icon = DecodeDib(platform::FindBitmapResource(platform::kDiskIconResource));
    const std::vector<std::uint8_t> bmp = BuildPreviewBmp(icon);
    const std::size_t size = PreviewChunkSize(bmp.size());
    std::uint8_t* blob = AllocateBlob(size);
    // AllocateBlob reports failure by null, not by throwing, so the catch below would miss it.
    if (blob == nullptr) return {};
    // The size passed is the bitmap's alone, without the head.
    PutChunkHead(blob, kPreviewTag, static_cast<std::uint32_t>(bmp.size()));
    std::memcpy(blob + kChunkHeadSize, bmp.data(), bmp.size());
    return {blob, static_cast<std::uint32_t>(size)};
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace td0::plugin
