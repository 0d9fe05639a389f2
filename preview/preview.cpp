#include "preview/preview.h"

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

std::vector<std::uint8_t> BuildPreviewBmp(const Picture& icon) {
  MemoryStream bmp;
  bmp.Reserve(kPreviewBmpSize);
  SaveBmp16(DrawPreview(icon), bmp);
  return bmp.Take();
}

}  // namespace td0
