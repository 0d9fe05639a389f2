// An image that loads, written back whole (td0 convert), must load to the
// same disk: the same header fields, comment, tracks and sectors in order
// with their IDs, flags and data, every check value right; and compressed,
// the same again (but for the version, which compression sets to 21).
#include <cstdint>
#include <span>
#include <vector>

#include "teledisk/image_compression.h"
#include "teledisk/model.h"
#include "teledisk/image_writer.h"

namespace {

void Require(bool holds) {
  if (!holds) __builtin_trap();
}

void RequireSameDisk(const td0::DiskImage& a, const td0::DiskImage& b, bool compressed = false) {
  Require(b.loads && b.error == a.error);
  Require(b.mismatches.empty());
  const td0::ImageHeader& ha = a.header.fields;
  const td0::ImageHeader& hb = b.header.fields;
  Require(ha.check_signature == hb.check_signature && ha.data_rate == hb.data_rate && ha.drive_type == hb.drive_type &&
          ha.dos_allocation == hb.dos_allocation && ha.sides == hb.sides);
  Require(compressed ? hb.version == 21 : ha.version == hb.version);
  Require(a.header.stepping() == b.header.stepping());
  Require(a.comment.has_value() == b.comment.has_value());
  if (a.comment) {
    Require(a.comment->lines == b.comment->lines && a.comment->text == b.comment->text);
    Require(a.comment->time.year == b.comment->time.year && a.comment->time.second == b.comment->time.second);
  }
  Require(a.tracks.size() == b.tracks.size());
  for (std::size_t t = 0; t < a.tracks.size(); ++t) {
    const auto& x = a.tracks[t];
    const auto& y = b.tracks[t];
    Require(x.cylinder == y.cylinder && x.side == y.side && x.sectors.size() == y.sectors.size());
    for (std::size_t s = 0; s < x.sectors.size(); ++s) {
      const auto& p = x.sectors[s];
      const auto& q = y.sectors[s];
      Require(p.id_cylinder == q.id_cylinder && p.id_side == q.id_side && p.id_sector == q.id_sector);
      Require(p.size_code == q.size_code && p.flags == q.flags && p.has_data == q.has_data);
      const auto d = a.Data(p), e = b.Data(q);
      Require(std::vector<std::uint8_t>(d.begin(), d.end()) == std::vector<std::uint8_t>(e.begin(), e.end()));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const td0::DiskImage disk = td0::ReadDiskImage(std::span<const std::uint8_t>(data, size));
  if (!disk.loads) return 0;
  const std::vector<std::uint8_t> plain = td0::TelediskImageBytes(disk, {});
  // Only a track of 255 or more sectors cannot be written back.
  if (plain.empty()) {
    bool full_track = false;
    for (const auto& track : disk.tracks) full_track = full_track || track.sectors.size() >= 255;
    Require(full_track);
    return 0;
  }
  RequireSameDisk(disk, td0::ReadDiskImage(plain));
  td0::ImageWriteOptions raw;
  raw.raw_blocks = true;
  RequireSameDisk(disk, td0::ReadDiskImage(td0::TelediskImageBytes(disk, raw)));
  const td0::CompressImageResult compressed = td0::CompressTelediskImage(plain);
  if (compressed.ok()) RequireSameDisk(disk, td0::ReadDiskImage(compressed.image), true);
  return 0;
}
