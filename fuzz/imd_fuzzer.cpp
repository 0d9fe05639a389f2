// The ImageDisk reader on any bytes: it gives an error inside the input or a
// model the Teledisk writer takes and a load reads back sector for sector;
// written as ImageDisk again, the model reads back the same and writes the
// same bytes; the other writers take it without fault.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/edsk.h"
#include "formats/hfe.h"
#include "formats/imd.h"
#include "teledisk/model.h"
#include "teledisk/image_writer.h"

namespace {

void Require(bool holds) {
  if (!holds) __builtin_trap();
}

// Bigger models are read and checked, but not written out every way: that
// would spend the run on a few inputs. An HFE track is some 200000 cells
// whatever it holds.
constexpr std::size_t kMostDataWrittenOut = std::size_t{1} << 20;
constexpr std::size_t kMostHfeTracks = 168;

// The same tracks and sectors, data included.
void RequireSameDisk(const td0::DiskImage& a, const td0::DiskImage& b) {
  Require(a.tracks.size() == b.tracks.size());
  Require(a.header.fields.data_rate == b.header.fields.data_rate && a.header.fields.sides == b.header.fields.sides);
  Require(a.comment.has_value() == b.comment.has_value());
  if (a.comment) Require(a.comment->lines == b.comment->lines);
  for (std::size_t t = 0; t < a.tracks.size(); ++t) {
    const td0::TrackInfo& x = a.tracks[t];
    const td0::TrackInfo& y = b.tracks[t];
    Require(x.cylinder == y.cylinder && x.side == y.side && x.sectors.size() == y.sectors.size());
    for (std::size_t i = 0; i < x.sectors.size(); ++i) {
      const td0::SectorInfo& s = x.sectors[i];
      const td0::SectorInfo& r = y.sectors[i];
      Require(s.id_cylinder == r.id_cylinder && s.id_side == r.id_side && s.id_sector == r.id_sector);
      Require(s.size_code == r.size_code && s.flags == r.flags && s.has_data == r.has_data);
      const auto d = a.Data(s);
      const auto e = b.Data(r);
      Require(d.size() == e.size() && std::equal(d.begin(), d.end(), e.begin()));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const td0::formats::ReadResult r = td0::formats::ReadImd(input);
  if (!r.ok()) {
    Require(r.failure->offset <= size);
    Require(r.disk.tracks.empty());
    return 0;
  }
  const td0::DiskImage& disk = r.disk;
  for (const auto& loss : r.losses) Require(loss.track == td0::formats::kWholeDisk || loss.track < disk.tracks.size());
  std::size_t data_bytes = 0;
  for (const auto& track : disk.tracks) {
    Require(track.head() <= 1);
    Require(track.sectors.size() <= 254);
    for (const auto& s : track.sectors) {
      Require((s.flags & ~0x26) == 0);
      Require(s.has_data == ((s.flags & 0x20) == 0));
      Require(s.size_code <= (s.has_data ? 7 : 8));
      Require(disk.Data(s).size() == (s.has_data ? std::size_t{128} << s.size_code : 0));
      data_bytes += disk.Data(s).size();
    }
  }
  Require(data_bytes == disk.data.size());
  if (data_bytes > kMostDataWrittenOut) return 0;

  // As a Teledisk image: written, and read back the same.
  const std::vector<std::uint8_t> td0 = td0::TelediskImageBytes(disk, {});
  Require(!td0.empty());
  if (disk.sector_count() != 0) {
    const td0::DiskImage again = td0::ReadDiskImage(td0);
    Require(again.loads && again.mismatches.empty());
    RequireSameDisk(disk, again);
  }

  // As ImageDisk again: the same model, then the same bytes.
  const td0::formats::FormatOutput imd = td0::formats::WriteImd(disk);
  const td0::formats::ReadResult back = td0::formats::ReadImd(imd.bytes);
  Require(back.ok());
  RequireSameDisk(disk, back.disk);
  Require(td0::formats::WriteImd(back.disk).bytes == imd.bytes);

  const td0::formats::FormatOutput edsk = td0::formats::WriteEdsk(disk);
  Require(edsk.bytes.size() >= 256 && edsk.bytes.size() % 256 == 0);
  if (disk.tracks.size() <= kMostHfeTracks) {
    const td0::formats::FormatOutput hfe = td0::formats::WriteHfe(disk);
    Require(hfe.bytes.size() >= 1024 && hfe.bytes.size() % 512 == 0);
  }
  return 0;
}
