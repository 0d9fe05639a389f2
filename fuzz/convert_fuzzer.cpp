// An image that loads, written back whole (td0 convert), must load to the
// same disk: the same header fields, comment, tracks and sectors in order
// with their IDs, flags and data, every check value right but those that
// failed over bytes written as read (kept as stored; a partial sector also
// gets the CRC-error flag); and compressed,
// the same again (but for the version, which compression sets to 21).
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/format_invariants.h"
#include "teledisk/image_compression.h"
#include "teledisk/model.h"
#include "teledisk/image_writer.h"

namespace {

using td0::fuzz::Require;

// The same disk as format_invariants.h holds it, and every header field and
// the comment's date too.
void RequireSameImage(const td0::DiskImage& a, const td0::DiskImage& b, bool compressed = false) {
  Require(b.loads && b.error == a.error);
  // Damage stays damage: a failed check is written as stored where the
  // bytes it covers are written as read; the others are made afresh.
  using Place = td0::CheckMismatch::Place;
  const td0::ImageHeader& h = a.header.fields;
  const bool header_as_read = !compressed && h.signature[0] == 'T' && h.volume_sequence == 0 &&
                              h.stepping == (a.header.stepping() | (a.comment ? td0::kCommentFlag : 0));
  std::vector<td0::CheckMismatch> failed;
  for (const auto& m : a.mismatches) {
    const bool kept = m.place == Place::kSectorData || (m.place == Place::kHeader && header_as_read) ||
                      (m.place == Place::kComment && !a.comment->cut_short) ||
                      (m.place == Place::kTrack && a.tracks[m.track].sectors.size() == a.tracks[m.track].sector_count);
    if (kept) failed.push_back(m);
  }
  Require(b.mismatches.size() == failed.size());
  for (std::size_t i = 0; i < failed.size(); ++i) {
    Require(b.mismatches[i].place == failed[i].place && b.mismatches[i].check.stored == failed[i].check.stored);
  }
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
  td0::fuzz::RequireSameDisk(a, b);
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
  RequireSameImage(disk, td0::ReadDiskImage(plain));
  // Read in place (the input taken over), the same disk, written to the same bytes.
  std::vector<std::uint8_t> taken(data, data + size);
  td0::LzhufDecoder decoder;
  const td0::DiskImage in_place = td0::ReadDiskImageInPlace(taken, decoder);
  Require(in_place.loads && in_place.error == disk.error && in_place.mismatches.size() == disk.mismatches.size());
  Require(in_place.tracks.size() == disk.tracks.size() && in_place.data_size() == disk.data_size());
  for (std::size_t t = 0; t < disk.tracks.size(); ++t) {
    const auto& x = disk.tracks[t].sectors;
    const auto& y = in_place.tracks[t].sectors;
    Require(x.size() == y.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      Require(x[i].flags == y[i].flags && x[i].id_sector == y[i].id_sector && x[i].partial == y[i].partial &&
              x[i].encoding == y[i].encoding && x[i].check.computed == y[i].check.computed);
      const auto d = disk.Data(x[i]), e = in_place.Data(y[i]);
      Require(d.size() == e.size() && std::equal(d.begin(), d.end(), e.begin()));
    }
  }
  std::vector<td0::DataInsert> inserts;
  const std::vector<std::uint8_t> rest = td0::TelediskImageBytes(in_place, {}, nullptr, &inserts);
  std::vector<std::uint8_t> joined;
  for (const auto span : td0::JoinedSpans(rest, inserts)) joined.insert(joined.end(), span.begin(), span.end());
  Require(joined == plain);
  td0::ImageWriteOptions raw;
  raw.raw_blocks = true;
  RequireSameImage(disk, td0::ReadDiskImage(td0::TelediskImageBytes(disk, raw)));
  const td0::CompressImageResult compressed = td0::CompressTelediskImage(plain);
  if (compressed.ok()) RequireSameImage(disk, td0::ReadDiskImage(compressed.image), true);
  return 0;
}
