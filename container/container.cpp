/*
 * Walks the chunks from the start of the stream and, when it finds the disk chunk, leaves the
 * position just after its head, ready for the caller to read on.
 */
#include "container/container.h"

#include <algorithm>

#include "stream/byte_order.h"

namespace td0 {

bool FindDiskChunk(Stream& view) {
  view.SetPosition(0);
  const std::uint64_t size = view.Size();
  while (view.Position() < size) {
    if (size - view.Position() < kChunkHeadSize) return false;
    std::uint8_t head[kChunkHeadSize];
    view.Read(head, sizeof head);
    const std::uint32_t chunk_size = GetLe32(head + 4);
    const std::uint64_t remaining = size - view.Position();
    // A disk tag with nothing after its head counts as not found.
    if (std::equal(kDiskTag.begin(), kDiskTag.end(), head)) return remaining > 0;
    if (chunk_size > remaining) return false;
    view.Skip(chunk_size);
  }
  return false;
}

}  // namespace td0
