/*
 * Flattens what ReadDiskImage returns into plain values that tests can compare. WalkImage copies
 * the header and the described mismatches first, then the tracks with their sectors and data, and
 * last derives the status from how the walk ended.
 */
#include "tests/support/image_walk.h"

#include "teledisk/model.h"
#include "tools/td0/describe.h"

namespace td0::test {

WalkedImage WalkImage(std::span<const std::uint8_t> image) {
  const DiskImage walk = ReadDiskImage(image);
  WalkedImage out;
  if (walk.header_read) {
    out.header.resize(kImageHeaderSize);
    PutImageHeader(out.header.data(), walk.header.fields);
  }
  for (const auto& m : walk.mismatches) out.mismatches.push_back(cli::DescribeMismatch(walk, m));
  // Returning before the track loop leaves tracks empty and ended_at_marker false, while the
  // header and mismatches gathered above are kept.
  if (walk.header.compression != Compression::kNone && walk.expanded_size == 0) {
    out.status = WalkedImage::kNotExpanded;
    return out;
  }
  for (const auto& t : walk.tracks) {
    WalkedTrack& track = out.tracks.emplace_back();
    track.sector_count = t.sector_count;
    track.cylinder = t.cylinder;
    track.side = t.side;
    track.check = static_cast<std::uint8_t>(t.check.stored);
    for (const auto& s : t.sectors) {
      WalkedSector& sector = track.sectors.emplace_back();
      sector.id_cylinder = s.id_cylinder;
      sector.id_side = s.id_side;
      sector.id_sector = s.id_sector;
      sector.size_code = s.size_code;
      sector.flags = s.flags;
      sector.has_data = s.has_data;
      sector.data_check = s.data_check;
      const auto data = walk.Data(s);
      sector.data.assign(data.begin(), data.end());
    }
  }
  out.ended_at_marker = walk.end == WalkEnd::kMarker;
  // Data that end without a marker still count as kOk; ended_at_marker tells the two endings
  // apart.
  const bool walked = walk.end == WalkEnd::kMarker || walk.end == WalkEnd::kEndOfData;
  out.status = walked ? WalkedImage::kOk : WalkedImage::kMalformed;
  return out;
}

}  // namespace td0::test
