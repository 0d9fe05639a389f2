/*
 * Decodes a TR-DOS disk into its catalogue, and then its files into bytes. ReadTrdos checks the
 * system sector, settles the number of sides, walks the catalogue and last looks for auto-start
 * lines. The sides must be known before the files are walked, because TrdosSectorPlace divides by
 * them to place a file's n-th sector. ReadTrdosFile uses the same mapping, with the disk and file
 * that ReadTrdos filled in.
 */
#include "filesystems/trdos.h"

#include <algorithm>

#include "stream/byte_order.h"

namespace td0::fs {

namespace {

constexpr std::uint8_t kSystemSector = 9;
constexpr std::uint8_t kCatalogueSectors = 8;
constexpr std::size_t kEntrySize = 16;
constexpr std::uint8_t kEnd = 0x00;
constexpr std::uint8_t kDeletedMark = 0x01;
constexpr std::uint8_t kMark = 0x10;
constexpr std::uint8_t kFirstDiskType = 0x16;
constexpr std::uint8_t kAutostartMark[2] = {0x80, 0xAA};

// Types whose length field sets their size in bytes; any other type, '#' included, takes its whole
// sectors.
bool CutToLength(std::uint8_t type) { return type == 'B' || type == 'C' || type == 'D'; }

}  // namespace

// Counts sectors from the start of the disk, so a file runs on from track to track. With 2 sides,
// first track 1, first sector 15 and n = 1, the count is 16 + 15 + 1 = 32: logical track 2, so
// cylinder 1, head 0, ID 1.
SectorPlace TrdosSectorPlace(const TrdosDisk& disk, const TrdosFile& file, std::size_t n) {
  const std::size_t at = std::size_t{file.first_track} * kTrdosSectorsPerTrack + file.first_sector + n;
  const std::size_t track = at / kTrdosSectorsPerTrack;
  // Held at 255, because a larger cylinder would wrap in its byte: 286 would become 30, a
  // different track.
  const std::size_t cylinder = std::min<std::size_t>(track / disk.sides, 0xFF);
  return {static_cast<std::uint8_t>(cylinder), static_cast<std::uint8_t>(track % disk.sides),
          static_cast<std::uint8_t>(at % kTrdosSectorsPerTrack + 1)};
}

TrdosRead ReadTrdos(const SectorView& view) {
  TrdosRead result;
  const FoundSector system = view.Find({0, 0, kSystemSector});
  if (system.data.size() != kTrdosSectorSize) return result;
  const std::uint8_t* s = system.data.data();
  if (s[0xE7] != kMark) {
    result.miss = TrdosMiss::kNoMark;
    return result;
  }
  TrdosDisk disk;
  if (system.state != SectorState::kGood) disk.damaged.push_back({{0, 0, kSystemSector}, system.state});
  disk.first_free_sector = s[0xE1];
  disk.first_free_track = s[0xE2];
  disk.disk_type = s[0xE3];
  disk.file_count = s[0xE4];
  disk.free_sectors = GetLe16(s + 0xE5);
  disk.deleted_count = s[0xF4];
  std::copy(s + 0xF5, s + 0xFD, disk.label.begin());
  // Types below 0x16 wrap to a large number and so fail the test below too. 0x17 gives 1: bit 0
  // set for 40 cylinders, bit 1 clear for 2 sides.
  const unsigned type = disk.disk_type - unsigned{kFirstDiskType};
  if (type < 4) {
    disk.cylinders = (type & 1) != 0 ? 40 : 80;
    disk.sides = (type & 2) != 0 ? 1 : 2;
  } else {
    // An unknown type: the tracks say how many sides there are.
    disk.sides = view.Heads();
    disk.cylinders = 0;
    for (const TrackInfo& t : view.disk().tracks) disk.cylinders = std::max<unsigned>(disk.cylinders, t.cylinder + 1u);
  }

  std::array<std::uint8_t, kTrdosSectorSize> sector{};
  bool ended = false;
  for (std::uint8_t id = 1; id <= kCatalogueSectors && !ended; ++id) {
    view.Read({0, 0, id}, sector, disk.damaged);
    for (std::size_t e = 0; e < kTrdosSectorSize / kEntrySize; ++e) {
      const std::uint8_t* p = sector.data() + e * kEntrySize;
      if (p[0] == kEnd) {
        ended = true;
        break;
      }
      TrdosFile file;
      file.index = (id - 1u) * (kTrdosSectorSize / kEntrySize) + e;
      std::copy(p, p + 8, file.name.begin());
      file.deleted = p[0] == kDeletedMark;
      file.type = p[8];
      file.start = GetLe16(p + 9);
      file.length = GetLe16(p + 11);
      file.sectors = p[13];
      file.first_sector = p[14];
      file.first_track = p[15];
      const std::size_t whole = std::size_t{file.sectors} * kTrdosSectorSize;
      // With 2 sectors (512 bytes) and a length of 600, a 'C' file gets size 512 and this flag; a
      // '#' file gets 512 whatever its length says.
      file.length_past_sectors = CutToLength(file.type) && file.length > whole;
      file.size = CutToLength(file.type) ? std::min<std::size_t>(file.length, whole) : whole;
      // Only sectors that hold bytes of the file are checked: a size of 300 rounds up to 2
      // sectors, a size of 0 gives none.
      for (std::size_t n = 0; n < (file.size + kTrdosSectorSize - 1) / kTrdosSectorSize; ++n) {
        const SectorPlace place = TrdosSectorPlace(disk, file, n);
        const FoundSector found = view.Find(place);
        SectorState state = found.state;
        if (state == SectorState::kGood && found.data.size() < kTrdosSectorSize) state = SectorState::kShort;
        if (state != SectorState::kGood) file.damaged.push_back({place, state});
      }
      const std::size_t past = std::size_t{file.first_track} * kTrdosSectorsPerTrack + file.first_sector +
                               file.sectors;
      // past is one beyond the last sector; with no sectors it can be 0, and past - 1 would wrap.
      file.outside_disk = file.sectors != 0 && (past - 1) / kTrdosSectorsPerTrack / disk.sides > 0xFF;
      disk.files.push_back(file);
    }
  }
  // The auto-start line of BASIC files: the 4 bytes after the program.
  for (TrdosFile& file : disk.files) {
    if (file.type != 'B' || std::size_t{file.length} + 4 > std::size_t{file.sectors} * kTrdosSectorSize) continue;
    const std::size_t at = file.length;
    std::array<std::uint8_t, 4> tail{};
    for (std::size_t i = 0; i < tail.size(); ++i) {
      // Looked up for each byte, as the four may straddle two sectors: after a 254-byte program
      // the mark ends one sector and the line starts the next.
      const FoundSector found = view.Find(TrdosSectorPlace(disk, file, (at + i) / kTrdosSectorSize));
      const std::size_t offset = (at + i) % kTrdosSectorSize;
      if (offset >= found.data.size()) break;
      tail[i] = found.data[offset];
    }
    if (tail[0] == kAutostartMark[0] && tail[1] == kAutostartMark[1]) {
      file.autostart = static_cast<std::uint16_t>(tail[2] | tail[3] << 8);
    }
  }
  result.disk = std::move(disk);
  return result;
}

std::vector<std::uint8_t> ReadTrdosFile(const SectorView& view, const TrdosDisk& disk, const TrdosFile& file,
                                        SectorProblems& problems) {
  // Only the sectors the file's bytes lie in are read (and named when damaged).
  const std::size_t needed = (file.size + kTrdosSectorSize - 1) / kTrdosSectorSize;
  // Whole sectors are read and the excess cut off at the end, so that Read measures each sector
  // against 256 bytes. A 300-byte file takes a 512-byte buffer.
  std::vector<std::uint8_t> bytes(needed * kTrdosSectorSize);
  for (std::size_t n = 0; n < needed; ++n) {
    view.Read(TrdosSectorPlace(disk, file, n),
              std::span<std::uint8_t>(bytes).subspan(n * kTrdosSectorSize, kTrdosSectorSize), problems);
  }
  bytes.resize(file.size);
  return bytes;
}

// Only spaces at the end go; a name of eight spaces gives an empty string.
std::string TrdosName(const TrdosFile& file) {
  std::size_t n = file.name.size();
  while (n > 0 && file.name[n - 1] == ' ') --n;
  return std::string(file.name.begin(), file.name.begin() + static_cast<std::ptrdiff_t>(n));
}

std::string TrdosNameWithType(const TrdosFile& file) {
  return TrdosName(file) + "." + std::string(1, static_cast<char>(file.type));
}

}  // namespace td0::fs
