#include "preview/preview.h"

#include "stream/byte_order.h"
#include "stream/memory_stream.h"

namespace td0 {

Picture DrawPreview(const Picture& icon) {
  Picture picture(kPreviewWidth, kPreviewHeight);
  picture.FillRect(0, 0, kPreviewWidth, kPreviewHeight, kWhite);
  // C++ division rounds toward zero, as the placement asks even for an icon
  // wider or taller than the picture.
  picture.Draw(icon, (kPreviewWidth - icon.Width()) / 2, (kPreviewHeight - icon.Height()) / 2);
  return picture;
}

std::vector<std::uint8_t> BuildPreview(const Picture& icon) {
  MemoryStream chunk;
  chunk.Reserve(kPreviewChunkSize);
  // ChunkSize stays 0 until the length of what follows is known.
  const std::uint8_t head[kChunkHeadSize] = {kPreviewTag[0], kPreviewTag[1], kPreviewTag[2],
                                             kPreviewTag[3], 0, 0, 0, 0};
  chunk.Write(head, sizeof head);
  SaveBmp16(DrawPreview(icon), chunk);
  PutLe32(chunk.MutableData().data() + 4, static_cast<std::uint32_t>(chunk.Size() - kChunkHeadSize));
  return chunk.Take();
}

}  // namespace td0
