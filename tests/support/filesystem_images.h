// Raw images of small TR-DOS and FAT12 disks, written field by field, for
// the filesystem tests, the command-line test's images and the fuzz seeds.
// Each is the disk's sectors in raw order (cylinder, head, ID); the raw
// format reads it into the disk model with the geometry given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/image_builder.h"

namespace td0::test {

// --- TR-DOS: 80 cylinders, 2 sides, 16 sectors of 256 bytes (655360 bytes).

struct TrdosFileSpec {
  std::string name;  // up to 8 characters, space-padded
  char type = 'C';
  std::uint16_t start = 0;
  Bytes data;                              // its length is the length field
  std::optional<std::uint16_t> autostart;  // BASIC: 80 AA and the line after the data
  bool deleted = false;                    // first name byte 0x01
};

// The disk with the files one after another from track 1 sector 0, the
// catalogue and the system sector (disk type 0x16, label `label`).
Bytes TrdosDisk(const std::vector<TrdosFileSpec>& files, const std::string& label = "TESTDISK");
// The byte where the file's data start in TrdosDisk's image: its n-th file.
std::size_t TrdosFileOffset(const std::vector<TrdosFileSpec>& files, std::size_t n);

// --- FAT12: a 360K PC disk: 40 cylinders, 2 heads, 9 sectors of 512 bytes;
// 2 sectors a cluster, 1 reserved, 2 FATs of 2 sectors, 112 root entries.

inline constexpr std::size_t kFatSectorSize = 512;
inline constexpr std::size_t kFatClusterSize = 1024;

// An empty volume: boot sector with its parameter block, both FATs with the
// media byte FD, an empty root.
Bytes FatDisk360();
// Sets cluster `cluster`'s entry in both FATs.
void PutFat12(Bytes& disk, std::uint32_t cluster, std::uint32_t value);
std::size_t FatClusterOffset(std::uint32_t cluster);
inline constexpr std::size_t kFatRootOffset = 5 * kFatSectorSize;

// A directory entry at `offset` (its directory's offset + 32 * index); a
// long name's parts first when `long_name` is given, so the short entry
// lands after them. Returns the offset after the short entry.
std::size_t PutDirEntry(Bytes& disk, std::size_t offset, const char (&name83)[12], std::uint8_t attributes,
                        std::uint32_t first_cluster, std::uint32_t size, const std::string& long_name = {});
// Writes `data` into `clusters` and chains them in the FAT, the last marked FFF.
void PutChain(Bytes& disk, const std::vector<std::uint32_t>& clusters, const Bytes& data);

// The sample volume the tests share: label "SAMPLE", README.TXT (100
// bytes) and FRAG.BIN (3000 bytes in clusters 9, 4, 12) in the root, the
// directory GAMES (cluster 2) holding "Long file name.txt" (1500 bytes,
// clusters 5-6) and the directory DEEP (cluster 3) with X.TXT (10 bytes,
// cluster 7).
struct FatSample {
  Bytes disk;
  Bytes readme, frag, long_file, x;
};
FatSample SampleFatDisk();

}  // namespace td0::test
