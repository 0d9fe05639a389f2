// The SCL reader on any bytes: it gives an error inside the input or a
// model that holds what format_invariants.h asks of every reader, the 80 x
// 2 TR-DOS disk of 16 sectors of 256 bytes a track, every one with data,
// its system sector marked; it goes to Teledisk and back unchanged, and
// written as an SCL again it is the file itself, but for its deleted files,
// which are left out as losses.
#include <algorithm>
#include <cstdint>
#include <span>

#include "formats/scl.h"
#include "formats/trd.h"
#include "fuzz/format_invariants.h"
#include "teledisk/model.h"

namespace {

using td0::fuzz::Require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const td0::formats::ReadResult r = td0::formats::ReadScl(input);
  if (!td0::fuzz::RequireReadHolds(input, r)) return 0;
  const td0::DiskImage& disk = r.disk;
  Require(disk.tracks.size() == 160 && disk.header.fields.sides == 2);
  for (const td0::TrackInfo& track : disk.tracks) {
    Require(track.sectors.size() == 16);
    for (const td0::SectorInfo& s : track.sectors) Require(s.has_data && s.size_code == 1 && s.flags == 0);
  }
  // The disk's sectors lie back to back where the reader laid them out.
  const std::vector<std::uint8_t>& flat = disk.source;
  Require(disk.data.empty() && disk.data_size() == 655360 && flat.size() == 655360);
  Require(flat[0x800 + 0xE7] == 0x10 && flat[0x800 + 0xE3] == 0x16);
  td0::fuzz::RequireTelediskRoundTrip(disk);
  td0::fuzz::RequireSameReadInPlace(input, r, td0::formats::ReadScl);
  td0::fuzz::RequireSameWrittenInPlace(disk);

  const td0::formats::WriteResult trd = td0::formats::WriteTrd(disk);
  Require(trd.ok() && trd.output.losses.empty() && trd.output.bytes == flat);

  const td0::formats::WriteResult scl = td0::formats::WriteScl(disk);
  Require(scl.ok());
  std::size_t deleted = 0;
  for (std::size_t i = 0; i < input[8]; ++i) deleted += input[9 + 14 * i] == 0x01;
  Require(scl.output.losses.size() == deleted);
  if (deleted == 0) Require(std::equal(input.begin(), input.end(), scl.output.bytes.begin(), scl.output.bytes.end()));
  return 0;
}
