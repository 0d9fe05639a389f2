// The TRD reader on any bytes: it gives an error inside the input or a
// model that holds what format_invariants.h asks of every reader, a track
// of IDs 1..16 of 256 bytes at every place in file order, the file's bytes
// as its data and the places past its end without data; it goes to
// Teledisk and back unchanged, and written as a TRD again it is the file
// itself, with no loss; a TR-DOS disk's SCL reads back.
#include <algorithm>
#include <cstdint>
#include <span>

#include "formats/scl.h"
#include "formats/trd.h"
#include "fuzz/format_invariants.h"
#include "teledisk/model.h"
#include "teledisk/records.h"

namespace {

using td0::fuzz::Require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const td0::formats::ReadResult r = td0::formats::ReadTrd(input);
  if (!td0::fuzz::RequireReadHolds(input, r)) return 0;
  const td0::DiskImage& disk = r.disk;
  const std::size_t sides = disk.header.fields.sides;
  Require(sides >= 1 && sides <= 2 && !disk.tracks.empty() && disk.tracks.size() % sides == 0);
  std::size_t at = 0;
  for (std::size_t t = 0; t < disk.tracks.size(); ++t) {
    const td0::TrackInfo& track = disk.tracks[t];
    Require(track.cylinder == t / sides && static_cast<std::size_t>(track.side) == t % sides);
    Require(track.sectors.size() == 16);
    for (std::size_t i = 0; i < 16; ++i, at += 256) {
      const td0::SectorInfo& s = track.sectors[i];
      Require(s.id_cylinder == track.cylinder && s.id_side == track.side && s.id_sector == i + 1 && s.size_code == 1);
      Require(s.has_data == (at < input.size()));
      Require(s.flags == (s.has_data ? 0 : td0::kFlagIdWithoutData));
    }
  }
  // The file's sectors, then less than a track of places past its end.
  Require(disk.data.size() == input.size() && std::equal(input.begin(), input.end(), disk.data.begin()));
  Require(at - input.size() < 16 * 256 * sides);
  td0::fuzz::RequireTelediskRoundTrip(disk);

  const td0::formats::WriteResult again = td0::formats::WriteTrd(disk);
  Require(again.ok() && again.output.losses.empty());
  Require(std::equal(input.begin(), input.end(), again.output.bytes.begin(), again.output.bytes.end()));

  const td0::formats::WriteResult scl = td0::formats::WriteScl(disk);
  if (!scl.ok()) {
    Require(scl.error == td0::formats::WriteError::kNotTrdos);
    return 0;
  }
  // A catalogue may name more sectors than an SCL's disk holds; any other SCL reads.
  const td0::formats::ReadResult back = td0::formats::ReadScl(scl.output.bytes);
  Require(back.ok() || (back.failure->code == static_cast<int>(td0::formats::SclError::kTooLarge) &&
                        scl.output.sectors > 2544));
  return 0;
}
