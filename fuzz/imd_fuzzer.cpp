// The ImageDisk reader on any bytes: it gives an error inside the input or a
// model the Teledisk writer takes and a load reads back sector for sector;
// written as ImageDisk again, the model reads back the same and writes the
// same bytes; the other writers take it without fault.
#include <cstdint>
#include <span>
#include <vector>

#include "formats/edsk.h"
#include "formats/hfe.h"
#include "formats/imd.h"
#include "fuzz/format_invariants.h"
#include "teledisk/model.h"

namespace {

using td0::fuzz::Require;

// Bigger models are read and checked, but not written out every way: that
// would spend the run on a few inputs. An HFE track is some 200000 cells
// whatever it holds.
constexpr std::size_t kMostDataWrittenOut = std::size_t{1} << 20;
constexpr std::size_t kMostHfeTracks = 168;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const td0::formats::ReadResult r = td0::formats::ReadImd(input);
  if (!td0::fuzz::RequireReadHolds(input, r)) return 0;
  const td0::DiskImage& disk = r.disk;
  for (const auto& track : disk.tracks) {
    Require(track.head() <= 1);
    Require(track.sectors.size() <= 254);
    for (const auto& s : track.sectors) {
      Require((s.flags & ~0x26) == 0);
      Require(s.has_data == ((s.flags & 0x20) == 0));
      Require(s.size_code <= (s.has_data ? 7 : 8));
    }
  }
  // As a Teledisk image: written, and read back the same.
  td0::fuzz::RequireTelediskRoundTrip(disk);
  td0::fuzz::RequireSameReadInPlace(input, r, td0::formats::ReadImd);
  td0::fuzz::RequireSameWrittenInPlace(disk);
  if (disk.data.size() > kMostDataWrittenOut) return 0;

  // As ImageDisk again: the same model, then the same bytes.
  const td0::formats::FormatOutput imd = td0::formats::WriteImd(disk);
  const td0::formats::ReadResult back = td0::formats::ReadImd(imd.bytes);
  Require(back.ok());
  td0::fuzz::RequireSameDisk(disk, back.disk);
  Require(td0::formats::WriteImd(back.disk).bytes == imd.bytes);

  const td0::formats::FormatOutput edsk = td0::formats::WriteEdsk(disk);
  Require(edsk.bytes.size() >= 256 && edsk.bytes.size() % 256 == 0);
  if (disk.tracks.size() <= kMostHfeTracks) {
    const td0::formats::FormatOutput hfe = td0::formats::WriteHfe(disk);
    Require(hfe.bytes.size() >= 1024 && hfe.bytes.size() % 512 == 0);
  }
  return 0;
}
