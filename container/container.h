// The attached-data container that host and plug-in exchange.
//
// A blob is a run of chunks, back to back:
//
//   offset  size  field
//   0       4     ChunkTag    four ASCII letters, compared byte for byte
//   4       4     ChunkSize   little-endian; what it counts depends on the tag
//   8       ...   ChunkBody
//
// "PRVW": the body is a BMP file image; ChunkSize is the body's length.
// "DISK": the body is the DiskPrefix 41 00 00 00, the sector records and the
//         terminator byte FF; ChunkSize counts the records and the terminator
//         but not the prefix, so the chunk takes ChunkSize + 12 bytes.
//
// A sector record is a 10-byte head and its data:
//
//   offset  size  field
//   0       1     Cylinder     track's cylinder; never FF (that is the terminator)
//   1       1     Side         track's side
//   2       1     IdCylinder   cylinder in the sector's ID field
//   3       1     IdSide       side in the sector's ID field
//   4       1     IdSector     sector number in the ID field
//   5       1     SizeCode     0..4 (4 stands for every larger code: RecordSizeCode)
//   6       2     Reserved     written 0, skipped on reading
//   8       2     DataLength   data bytes that follow; 0 for a sector without data
//   10      ...   Data
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "stream/byte_order.h"
#include "stream/stream.h"

namespace td0 {

using ChunkTag = std::array<std::uint8_t, 4>;

inline constexpr ChunkTag kDiskTag = {'D', 'I', 'S', 'K'};
inline constexpr ChunkTag kPreviewTag = {'P', 'R', 'V', 'W'};
inline constexpr std::size_t kChunkHeadSize = 8;
inline constexpr std::array<std::uint8_t, 4> kDiskPrefix = {0x41, 0x00, 0x00, 0x00};
inline constexpr std::uint8_t kRecordTerminator = 0xFF;
inline constexpr std::size_t kSectorRecordHeadSize = 10;
// Tag, size and prefix in front of the first record.
inline constexpr std::size_t kDiskChunkHeadSize = kChunkHeadSize + kDiskPrefix.size();

// The largest SizeCode a record carries; larger sector size codes are stored as it.
inline constexpr std::uint8_t kLargestRecordSizeCode = 4;
constexpr std::uint8_t RecordSizeCode(std::uint8_t size_code) noexcept {
  return size_code < kLargestRecordSizeCode ? size_code : kLargestRecordSizeCode;
}

struct SectorRecord {
  std::uint8_t cylinder = 0;
  std::uint8_t side = 0;
  std::uint8_t id_cylinder = 0;
  std::uint8_t id_side = 0;
  std::uint8_t id_sector = 0;
  std::uint8_t size_code = 0;
  std::uint16_t data_length = 0;
};

// Writes a chunk's tag and ChunkSize; its body follows at out + kChunkHeadSize.
inline void PutChunkHead(std::uint8_t* out, const ChunkTag& tag, std::uint32_t size) noexcept {
  for (std::size_t i = 0; i < tag.size(); ++i) out[i] = tag[i];
  PutLe32(out + 4, size);
}

// A "PRVW" chunk takes its head and the BMP file image.
constexpr std::size_t PreviewChunkSize(std::size_t bmp_size) noexcept { return kChunkHeadSize + bmp_size; }

// Inline: a load and a save go through these once a sector.
// Writes the 10-byte head of a record.
inline void PutSectorRecordHead(std::uint8_t* out, const SectorRecord& record) noexcept {
  out[0] = record.cylinder;
  out[1] = record.side;
  out[2] = record.id_cylinder;
  out[3] = record.id_side;
  out[4] = record.id_sector;
  out[5] = record.size_code;
  PutLe16(out + 6, 0);
  PutLe16(out + 8, record.data_length);
}

// Reads a 10-byte head; Reserved is ignored.
inline SectorRecord GetSectorRecordHead(const std::uint8_t* in) noexcept {
  SectorRecord r;
  r.cylinder = in[0];
  r.side = in[1];
  r.id_cylinder = in[2];
  r.id_side = in[3];
  r.id_sector = in[4];
  r.size_code = in[5];
  r.data_length = GetLe16(in + 8);
  return r;
}

// Scans the blob in `view` (positioned at its start) for the first "DISK"
// chunk. When found, returns true with the view positioned just past that
// chunk's ChunkSize field, at its DiskPrefix. Every other chunk is passed over
// by its ChunkSize; a head cut short, a ChunkSize reaching past the end, or a
// "DISK" head with nothing after it ends the scan with false. Never reads
// outside the view.
bool FindDiskChunk(Stream& view);

}  // namespace td0
