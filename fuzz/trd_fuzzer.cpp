// The TRD reader on any bytes: it gives an error inside the input or a
// model that holds what format_invariants.h asks of every reader, a track
// of IDs 1..16 of 256 bytes at every place in file order, the file's bytes
// as its data and the places past its end without data; it goes to
// Teledisk and back unchanged, and written as a TRD again it is the file
// itself, with no loss; a TR-DOS disk's SCL is framed as its reader takes it.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/scl.h"
#include "formats/trd.h"
#include "fuzz/format_invariants.h"
#include "teledisk/model.h"
#include "stream/byte_order.h"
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
  td0::fuzz::RequireSameReadInPlace(input, r, td0::formats::ReadTrd);
  td0::fuzz::RequireSameWrittenInPlace(disk);

  const td0::formats::WriteResult again = td0::formats::WriteTrd(disk);
  Require(again.ok() && again.output.losses.empty());
  Require(std::equal(input.begin(), input.end(), again.output.bytes.begin(), again.output.bytes.end()));

  // A catalogue of junk may name up to 128 x 255 sectors, most of them past
  // a small file's end, written as zeros: a few MiB an input. Only the
  // catalogues whose files the disk holds are taken through, to keep runs quick.
  const std::size_t catalogue = 8 * 256;
  std::size_t named = 0;
  for (std::size_t entry = 0; entry + 16 <= std::min(input.size(), catalogue) && input[entry] != 0; entry += 16) {
    named += input[entry + 13];
  }
  if (named > disk.sector_count()) return 0;
  const td0::formats::WriteResult scl = td0::formats::WriteScl(disk);
  if (!scl.ok()) {
    Require(scl.error == td0::formats::WriteError::kNotTrdos);
    return 0;
  }
  // The SCL's frame as its reader takes it (reading it back builds a whole
  // 640K disk, which would slow every run tenfold; scl_fuzzer reads SCLs):
  // the signature, at most 128 headers, their sectors and the sum of all before it.
  const std::vector<std::uint8_t>& out = scl.output.bytes;
  Require(out.size() >= 13 && std::equal(out.begin(), out.begin() + 8, "SINCLAIR"));
  const std::size_t files = out[8];
  Require(files <= 128 && out.size() == 9 + 14 * files + scl.output.sectors * 256 + 4);
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 4 < out.size(); ++i) sum += out[i];
  Require(sum == td0::GetLe32(out.data() + out.size() - 4));
  return 0;
}
