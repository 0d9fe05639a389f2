// Writes the Teledisk images the ls and get test (files_cli_test.cmake) and
// the documentation's examples run on into the directory given, with the
// bytes each file must give:
//
//   trdos.td0          TR-DOS: hello.B (auto-start line 10), screen.C,
//                      table.D, log.#, a deleted gone.C, hello.C and a file
//                      named "../evil" (a name that must not pick a path);
//                      want_<n> the bytes get gives for the n-th entry
//   trdos_damaged.td0  trdos.td0 with screen.C's first sector recorded
//                      with a CRC error and its third missing
//   pc.td0             the FAT12 sample of tests/support/filesystem_images.h
//   pc_damaged.td0     pc.td0 with FRAG.BIN's second sector recorded with a
//                      CRC error and GAMES/Long file name.txt's chain broken
//                      (its first cluster points to a free one)
//   blank.td0          a 360K disk of F6 bytes: no filesystem
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "formats/format.h"
#include "teledisk/model.h"
#include "teledisk/records.h"
#include "tests/support/filesystem_images.h"

using namespace td0::test;

namespace {

void Write(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

td0::DiskImage ReadRaw(const Bytes& raw) {
  return td0::formats::FormatOf(td0::formats::FormatId::kRaw).read(raw, {}).disk;
}

Bytes Teledisk(const td0::DiskImage& disk) {
  return td0::formats::FormatOf(td0::formats::FormatId::kTeledisk).write(disk, {}).output.bytes;
}

td0::SectorInfo* At(td0::DiskImage& disk, int cylinder, int head, int id) {
  for (td0::TrackInfo& t : disk.tracks) {
    if (t.cylinder != cylinder || t.head() != head) continue;
    for (td0::SectorInfo& s : t.sectors) {
      if (s.id_sector == id) return &s;
    }
  }
  return nullptr;
}

void Remove(td0::DiskImage& disk, int cylinder, int head, int id) {
  for (td0::TrackInfo& t : disk.tracks) {
    if (t.cylinder != cylinder || t.head() != head) continue;
    std::erase_if(t.sectors, [&](const td0::SectorInfo& s) { return s.id_sector == id; });
    t.sector_count = static_cast<std::uint8_t>(t.sectors.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fs_images DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);

  const std::vector<TrdosFileSpec> files = {
      {"hello", 'B', 300, Ramp(300, 1), std::uint16_t{10}, false},
      {"screen", 'C', 16384, Ramp(6912, 3), std::nullopt, false},
      {"table", 'D', 0, Ramp(77, 5), std::nullopt, false},
      {"log", '#', 0, Ramp(200, 9), std::nullopt, false},
      {"gone", 'C', 32768, Ramp(10, 11), std::nullopt, true},
      {"hello", 'C', 30000, Ramp(20, 13), std::nullopt, false},
      {"../evil", 'C', 0, Fill(5, 'e'), std::nullopt, false},
  };
  const Bytes trdos = TrdosDisk(files, "DEMO");
  td0::DiskImage disk = ReadRaw(trdos);
  Write(dir / "trdos.td0", Teledisk(disk));
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A stream file is written as its whole sectors; the others as their length.
    const std::size_t at = TrdosFileOffset(files, i);
    const std::size_t size = files[i].type == '#' ? 256 : files[i].data.size();
    Write(dir / ("want_" + std::to_string(i)),
          Bytes(trdos.begin() + static_cast<std::ptrdiff_t>(at), trdos.begin() + static_cast<std::ptrdiff_t>(at + size)));
  }
  // screen.C starts at logical track 1 sector 2: cylinder 0 head 1, ID 3.
  At(disk, 0, 1, 3)->flags |= td0::kFlagCrcError;
  Remove(disk, 0, 1, 5);
  Write(dir / "trdos_damaged.td0", Teledisk(disk));

  FatSample fat = SampleFatDisk();
  Write(dir / "pc.td0", Teledisk(ReadRaw(fat.disk)));
  Write(dir / "want_README.TXT", fat.readme);
  Write(dir / "want_FRAG.BIN", fat.frag);
  Write(dir / "want_Long file name.txt", fat.long_file);
  Write(dir / "want_X.TXT", fat.x);
  PutFat12(fat.disk, 5, 0);  // Long file name.txt: clusters 5, 6
  td0::DiskImage pc = ReadRaw(fat.disk);
  // FRAG.BIN's second sector: cluster 9's second, logical sector 27: cylinder 1 head 1 ID 1.
  At(pc, 1, 1, 1)->flags |= td0::kFlagCrcError;
  Write(dir / "pc_damaged.td0", Teledisk(pc));
  Write(dir / "blank.td0", Teledisk(ReadRaw(Fill(368640, 0xF6))));
  return 0;
}
