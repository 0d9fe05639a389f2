// The disk the filesystem fuzz targets read: the input's first byte picks a
// layout (low bits) and which sectors to damage (high bits), the rest is
// the raw image, read by the raw format in that layout; where the file is
// shorter than the layout, the sectors are IDs without data. Damage marks
// every n-th sector with a CRC error, a deleted mark, or takes it away.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/io.h"
#include "formats/raw.h"
#include "teledisk/model.h"
#include "teledisk/records.h"

namespace td0::fuzz {

inline DiskImage FilesystemDisk(std::span<const std::uint8_t> input,
                                std::span<const formats::Geometry> layouts) {
  if (input.empty() || layouts.empty()) return {};
  const std::uint8_t mode = input[0];
  formats::ReadOptions options;
  options.geometry = layouts[mode % 4 % layouts.size()];
  formats::ReadResult r = formats::ReadRaw(input.subspan(1), options);
  if (!r.ok()) return {};
  const unsigned every = (mode >> 2 & 0x0F) + 2;
  const unsigned how = mode >> 6;  // 0 none, 1 CRC error, 2 deleted, 3 taken away
  std::size_t n = 0;
  for (TrackInfo& track : r.disk.tracks) {
    for (auto s = track.sectors.begin(); s != track.sectors.end();) {
      const bool hit = how != 0 && n++ % every == 0;
      if (hit && how == 3) {
        s = track.sectors.erase(s);
        continue;
      }
      if (hit) s->flags |= how == 1 ? kFlagCrcError : kFlagDeleted;
      ++s;
    }
  }
  return r.disk;
}

}  // namespace td0::fuzz
