/*
 * Converts sector record heads between struct and bytes, and walks tagged, sized chunks until the
 * view stands at the first disk payload.
 */
#include "plugin/container.h"

#include <algorithm>

#include "stream/byte_order.h"

namespace td0 {

void PutSectorRecordHead(std::uint8_t* out, const SectorRecord& record) noexcept {
  out[0] = record.cylinder;
  out[1] = record.side;
  out[2] = record.id_cylinder;
  out[3] = record.id_side;
  out[4] = record.id_sector;
  out[5] = record.size_code;
  PutLe16(out + 6, 0);
  PutLe16(out + 8, record.data_length);
}

SectorRecord GetSectorRecordHead(const std::uint8_t* in) noexcept {
  SectorRecord r;
  r.cylinder = in[0];
  r.side = in[1];
  r.id_cylinder = in[2];
  r.id_side = in[3];
  r.id_sector = in[4];
  r.size_code = in[5];
  // Bytes 6 and 7, written as zero, are skipped on reading.
  r.data_length = GetLe16(in + 8);
  return r;
}

bool FindDiskChunk(Stream& view) {
  view.SetPosition(0);
  const std::uint64_t size = view.Size();
  while (view.Position() < size) {
    if (size - view.Position() < kChunkHeadSize) return false;
    std::uint8_t head[kChunkHeadSize];
    view.Read(head, sizeof head);
    const std::uint32_t chunk_size = GetLe32(head + 4);
    const std::uint64_t remaining = size - view.Position();
    // Tested before the length check, so the disk chunk's own size is not compared with what is
    // left; at least one byte must follow its head.
    if (std::equal(kDiskTag.begin(), kDiskTag.end(), head)) return remaining > 0;
    if (chunk_size > remaining) return false;
    view.Skip(chunk_size);
  }
  return false;
}

}  // namespace td0
