// The HFE reader on any bytes: it gives an error inside the input or a model
// that holds what format_invariants.h asks of every reader, with no more
// tracks than the header's places, at most 254 sectors a track and only the
// marks flux cells tell; the model goes to Teledisk and back unchanged, and
// the HFE and DSK writers take it and write files their readers read.
#include <cstdint>
#include <span>

#include "formats/edsk.h"
#include "formats/hfe.h"
#include "fuzz/format_invariants.h"
#include "teledisk/model.h"
#include "teledisk/records.h"

namespace {

using td0::fuzz::Require;

// Bigger models are read and checked, but not written out every way. An HFE
// track is some 200000 cells whatever it holds, and the cells are read back
// only from a small file.
constexpr std::size_t kMostDataWrittenOut = std::size_t{1} << 20;
constexpr std::size_t kMostHfeTracks = 168;
constexpr std::size_t kMostHfeBytesReadBack = std::size_t{256} << 10;

constexpr std::uint8_t kCellFlags =
    td0::kFlagCrcError | td0::kFlagDeleted | td0::kFlagIdWithoutData | td0::kFlagDataWithoutId;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const td0::formats::ReadResult r = td0::formats::ReadHfe(input);
  // A cylinder whose cells lie past the file's end fails at their first block.
  if (!td0::fuzz::RequireReadHolds(input, r)) return 0;
  const td0::DiskImage& disk = r.disk;
  // A read got past the header: cylinders at 0x09, sides at 0x0A.
  Require(disk.tracks.size() <= std::size_t{input[0x09]} * input[0x0A]);
  Require(disk.header.fields.sides == input[0x0A]);
  for (const auto& track : disk.tracks) {
    Require(track.head() < input[0x0A]);
    Require(track.sectors.size() <= 254);
    for (const auto& s : track.sectors) Require((s.flags & ~kCellFlags) == 0);
  }
  td0::fuzz::RequireTelediskRoundTrip(disk);
  td0::fuzz::RequireSameReadInPlace(input, r, td0::formats::ReadHfe);
  td0::fuzz::RequireSameWrittenInPlace(disk);
  if (disk.data.size() > kMostDataWrittenOut) return 0;

  // What the writers write, their readers read.
  if (disk.tracks.size() <= kMostHfeTracks) {
    const td0::formats::FormatOutput hfe = td0::formats::WriteHfe(disk);
    Require(hfe.bytes.size() >= 1024 && hfe.bytes.size() % 512 == 0);
    if (hfe.bytes.size() <= kMostHfeBytesReadBack) {
      Require(td0::formats::ReadHfe(hfe.bytes).ok());
    }
  }
  const td0::formats::FormatOutput edsk = td0::formats::WriteEdsk(disk);
  Require(edsk.bytes.size() >= 256 && edsk.bytes.size() % 256 == 0);
  Require(td0::formats::ReadEdsk(edsk.bytes).ok());
  return 0;
}
