// The raw image reader on any bytes. The first byte chooses the layout: one
// of a small table of geometries, the table's shape fitted with as many
// cylinders as the rest's size needs, six bytes of geometry as they come
// (cylinders, sides, sectors, sector size, first ID), or none, so that the
// reader finds it in the boot sector, the TR-DOS system sector or the size.
// The rest is the file. The read gives an error inside the file or a model
// that holds what format_invariants.h asks of every reader, a full grid of
// the geometry's tracks and IDs; it goes to Teledisk and back unchanged, and
// written as a raw image again gives the file back, padded with the fill
// byte where the file was cut short.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "formats/io.h"
#include "formats/raw.h"
#include "fuzz/format_invariants.h"
#include "teledisk/model.h"
#include "teledisk/records.h"

namespace {

using td0::formats::Geometry;
using td0::fuzz::Require;

// Bigger images are read and checked, but not written out again.
constexpr std::size_t kMostWrittenOut = std::size_t{4} << 20;
constexpr std::uint8_t kFill = 0xF6;

// Small disks a fuzz input can fill, the common floppies it cuts short, and
// the most sectors and sizes a geometry takes.
constexpr std::array<Geometry, 9> kGeometries = {{
    {2, 1, 8, 512, 1},
    {2, 2, 9, 512, 1},
    {3, 2, 16, 256, 1},  // TR-DOS
    {4, 1, 26, 128, 1},  // 8" single density
    {1, 2, 5, 1024, 1},
    {2, 1, 1, 16384, 0},
    {40, 2, 9, 512, 1},
    {80, 2, 18, 512, 1},
    {255, 2, 255, 128, 1},
}};

struct Chosen {
  std::optional<Geometry> geometry;
  std::span<const std::uint8_t> file;
};

Chosen Choose(std::span<const std::uint8_t> input) {
  if (input.empty()) return {};
  const auto mode = static_cast<unsigned>(input[0] % (kGeometries.size() + 3));
  const std::span<const std::uint8_t> rest = input.subspan(1);
  if (mode < kGeometries.size()) return {kGeometries[mode], rest};
  if (mode == kGeometries.size() + 2) return {std::nullopt, rest};
  if (rest.empty()) return {std::nullopt, rest};
  if (mode == kGeometries.size()) {
    // The table's shape, cylinders enough for the rest (the last perhaps cut).
    Geometry g = kGeometries[rest[0] % kGeometries.size()];
    const std::span<const std::uint8_t> file = rest.subspan(1);
    const std::size_t cylinder = std::size_t{g.sides} * g.sectors * g.sector_size;
    g.cylinders = static_cast<unsigned>(std::clamp<std::size_t>((file.size() + cylinder - 1) / cylinder, 1, 255));
    return {g, file};
  }
  // Six bytes as they come: a size from 128 << n or any 16 bits.
  if (rest.size() < 6) return {std::nullopt, rest};
  Geometry g;
  g.cylinders = rest[0];
  g.sides = rest[1] % 4u;
  g.sectors = rest[2];
  g.sector_size = (rest[3] & 0x80) != 0 ? std::uint32_t{128} << (rest[3] & 0x0F)
                                        : static_cast<std::uint32_t>(rest[3] | rest[4] << 8);
  g.first_sector = rest[5];
  return {g, rest.subspan(6)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Chosen chosen = Choose(std::span<const std::uint8_t>(data, size));
  const std::span<const std::uint8_t> file = chosen.file;
  td0::formats::ReadOptions options;
  options.geometry = chosen.geometry;
  const td0::formats::ReadResult r = td0::formats::ReadRaw(file, options);
  if (!td0::fuzz::RequireReadHolds(file, r)) return 0;
  const td0::DiskImage& disk = r.disk;

  // The grid: every track its cylinder and side in file order, the same IDs.
  Require(!disk.tracks.empty());
  const std::size_t sides = disk.header.fields.sides;
  const std::size_t sectors = disk.tracks.front().sectors.size();
  Require(sides >= 1 && sides <= 2 && sectors >= 1 && disk.tracks.size() % sides == 0);
  std::size_t with_data = 0;
  for (std::size_t t = 0; t < disk.tracks.size(); ++t) {
    const td0::TrackInfo& track = disk.tracks[t];
    Require(track.cylinder == t / sides && static_cast<std::size_t>(track.side) == t % sides);
    Require(track.sectors.size() == sectors);
    for (std::size_t i = 0; i < sectors; ++i) {
      const td0::SectorInfo& s = track.sectors[i];
      const td0::SectorInfo& first = disk.tracks.front().sectors[i];
      Require(s.id_cylinder == track.cylinder && s.id_side == track.side && s.id_sector == first.id_sector);
      Require(s.size_code == first.size_code && (i == 0 || s.id_sector == track.sectors[i - 1].id_sector + 1));
      Require(s.flags == (s.has_data ? 0 : td0::kFlagIdWithoutData));
      // The file's sectors first, the places it lacks after them.
      if (s.has_data) {
        Require(with_data == t * sectors + i);
        ++with_data;
      }
    }
  }
  // A file ending inside a sector keeps it as far as it goes, zeros after.
  Require(disk.data.size() >= file.size() && std::equal(file.begin(), file.end(), disk.data.begin()));
  Require(disk.salvage.has_value() == (disk.data.size() != file.size()));
  Require(std::all_of(disk.data.begin() + static_cast<std::ptrdiff_t>(file.size()), disk.data.end(),
                      [](std::uint8_t b) { return b == 0; }));

  td0::fuzz::RequireTelediskRoundTrip(disk);
  td0::fuzz::RequireSameReadInPlace(file, r, td0::formats::ReadRaw, options);
  td0::fuzz::RequireSameWrittenInPlace(disk);
  // A file cut short is written out to the geometry's whole size.
  if (disk.sector_count() * (std::size_t{128} << disk.tracks.front().sectors.front().size_code) > kMostWrittenOut) {
    return 0;
  }

  // Written raw again: the file itself, padded with the fill byte when cut.
  td0::formats::WriteOptions write;
  const bool whole = with_data == disk.sector_count();
  if (!whole) write.raw.fill = kFill;
  const td0::formats::WriteResult out = td0::formats::WriteRaw(disk, write);
  // A file of no whole sector gives IDs alone, which are no raw image.
  if (with_data == 0) {
    Require(out.error == td0::formats::WriteError::kNoSectors);
    return 0;
  }
  Require(out.ok());
  const std::vector<std::uint8_t>& bytes = out.output.bytes;
  Require(bytes.size() >= disk.data.size() && std::equal(disk.data.begin(), disk.data.end(), bytes.begin()));
  Require(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(disk.data.size()), bytes.end(),
                      [](std::uint8_t b) { return b == kFill; }));
  Require(out.filled == disk.sector_count() - with_data);
  return 0;
}
