/*
 * Writes TR-DOS and FAT12 volumes straight into zero-filled byte vectors. TrdosDisk places files
 * back to back, with TrdosFileOffset as the single source of their positions. On the FAT side
 * FatDisk360 comes first, then PutDirEntry writes names and PutChain writes data and links; the
 * two do not check each other, so the caller must give both the same first cluster and size.
 * SampleFatDisk puts these steps together.
 */
#include "tests/support/filesystem_images.h"

#include <algorithm>
#include <cstring>

#include "stream/byte_order.h"

namespace td0::test {

namespace {

constexpr std::size_t kTrdosSector = 256;

// Rounds up to whole sectors, counting the four autostart bytes: 256 bytes of data take one
// sector, but two with an autostart line.
std::size_t TrdosSectors(const TrdosFileSpec& f) {
  return (f.data.size() + (f.autostart ? 4 : 0) + kTrdosSector - 1) / kTrdosSector;
}

}  // namespace

// With n equal to files.size() this gives the first free byte, which TrdosDisk uses for the
// free-space fields.
std::size_t TrdosFileOffset(const std::vector<TrdosFileSpec>& files, std::size_t n) {
  std::size_t sector = 16;  // track 1 sector 0
  for (std::size_t i = 0; i < n; ++i) sector += TrdosSectors(files[i]);
  return sector * kTrdosSector;
}

Bytes TrdosDisk(const std::vector<TrdosFileSpec>& files, const std::string& label) {
  Bytes disk(655360, 0);
  std::size_t deleted = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const TrdosFileSpec& f = files[i];
    const std::size_t at = TrdosFileOffset(files, i);
    std::copy(f.data.begin(), f.data.end(), disk.begin() + static_cast<std::ptrdiff_t>(at));
    if (f.autostart) {
      const std::size_t tail = at + f.data.size();
      disk[tail] = 0x80;
      disk[tail + 1] = 0xAA;
      PutLe16(&disk[tail + 2], *f.autostart);
    }
    std::uint8_t* e = &disk[i * 16];
    std::memset(e, ' ', 8);
    std::memcpy(e, f.name.data(), std::min<std::size_t>(f.name.size(), 8));
    // Marked after the name is copied, since the mark replaces its first character. A deleted file
    // keeps its data, its sectors and its place in the file count.
    if (f.deleted) {
      e[0] = 0x01;
      ++deleted;
    }
    e[8] = static_cast<std::uint8_t>(f.type);
    PutLe16(e + 9, f.start);
    PutLe16(e + 11, static_cast<std::uint16_t>(f.data.size()));
    e[13] = static_cast<std::uint8_t>(TrdosSectors(f));
    const std::size_t first = at / kTrdosSector;
    // Sector within the track, then track: the first file starts at sector 16, stored as 0 and 1.
    e[14] = static_cast<std::uint8_t>(first % 16);
    e[15] = static_cast<std::uint8_t>(first / 16);
  }
  const std::size_t next = TrdosFileOffset(files, files.size()) / kTrdosSector;
  // The system sector follows 2048 bytes of catalogue, room for 128 entries of 16 bytes.
  std::uint8_t* s = &disk[8 * kTrdosSector];
  s[0xE1] = static_cast<std::uint8_t>(next % 16);
  s[0xE2] = static_cast<std::uint8_t>(next / 16);
  s[0xE3] = 0x16;
  s[0xE4] = static_cast<std::uint8_t>(files.size());
  // 2560 is the whole disk in sectors. Track 0 counts as used, so an empty disk has 2544 free.
  PutLe16(s + 0xE5, static_cast<std::uint16_t>(2560 - next));
  s[0xE7] = 0x10;
  s[0xF4] = static_cast<std::uint8_t>(deleted);
  std::memset(s + 0xF5, ' ', 8);
  std::memcpy(s + 0xF5, label.data(), std::min<std::size_t>(label.size(), 8));
  return disk;
}

Bytes FatDisk360() {
  Bytes disk(368640, 0);
  std::uint8_t* b = disk.data();
  b[0] = 0xEB;
  b[1] = 0x3C;
  b[2] = 0x90;
  std::memcpy(b + 3, "TD0TEST ", 8);
  PutLe16(b + 0x0B, 512);
  b[0x0D] = 2;
  PutLe16(b + 0x0E, 1);
  b[0x10] = 2;
  PutLe16(b + 0x11, 112);
  PutLe16(b + 0x13, 720);
  b[0x15] = 0xFD;
  PutLe16(b + 0x16, 2);
  PutLe16(b + 0x18, 9);
  PutLe16(b + 0x1A, 2);
  b[0x26] = 0x29;
  std::memcpy(b + 0x2B, "NO NAME    FAT12   ", 19);
  b[510] = 0x55;
  b[511] = 0xAA;
  // Together the two entries give each FAT the opening bytes FD FF FF.
  PutFat12(disk, 0, 0xFFD);
  PutFat12(disk, 1, 0xFFF);
  return disk;
}

// Two 12-bit entries share three bytes, so the neighbour's four bits must be kept. Cluster 3
// starts at byte 3 + 1 = 4 and takes the upper 12 bits of the pair there; cluster 2 takes the
// lower 12 bits at byte 3.
void PutFat12(Bytes& disk, std::uint32_t cluster, std::uint32_t value) {
  for (std::size_t fat = 0; fat < 2; ++fat) {
    std::uint8_t* p = &disk[(1 + fat * 2) * kFatSectorSize + cluster + cluster / 2];
    std::uint16_t pair = GetLe16(p);
    pair = (cluster & 1) != 0 ? static_cast<std::uint16_t>((pair & 0x000F) | value << 4)
                              : static_cast<std::uint16_t>((pair & 0xF000) | (value & 0xFFF));
    PutLe16(p, pair);
  }
}

// Data start at sector 12: one reserved, four of FATs and seven of root entries (112 * 32 / 512).
// Clusters are numbered from 2, so a smaller number would wrap; cluster 9 is at sector 26, byte
// 13312.
std::size_t FatClusterOffset(std::uint32_t cluster) { return (12 + (cluster - 2) * 2) * kFatSectorSize; }

std::size_t PutDirEntry(Bytes& disk, std::size_t offset, const char (&name83)[12], std::uint8_t attributes,
                        std::uint32_t first_cluster, std::uint32_t size, const std::string& long_name) {
  std::uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) {
    // Rotates the sum right by one bit and adds the next character, modulo 256. Each long-name
    // part carries the result, tying it to its short entry.
    sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<std::uint8_t>(name83[i]));
  }
  if (!long_name.empty()) {
    // UTF-16 of an ASCII name, a zero after it and FFFF to fill the part.
    std::vector<std::uint16_t> units(long_name.begin(), long_name.end());
    // A name that fills its last part exactly gets no zero. "Long file name.txt" has 18
    // characters: one zero and seven FFFF make 26, two parts.
    if (units.size() % 13 != 0) units.push_back(0);
    while (units.size() % 13 != 0) units.push_back(0xFFFF);
    const std::size_t parts = units.size() / 13;
    static constexpr std::size_t kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    // Parts are stored last first, the highest number carrying 0x40: two parts are marked 0x42,
    // then 0x01.
    for (std::size_t k = parts; k >= 1; --k) {
      std::uint8_t* e = &disk[offset];
      std::memset(e, 0, 32);
      e[0] = static_cast<std::uint8_t>(k | (k == parts ? 0x40 : 0));
      e[11] = 0x0F;
      e[13] = sum;
      for (std::size_t i = 0; i < 13; ++i) PutLe16(e + kOffsets[i], units[(k - 1) * 13 + i]);
      offset += 32;
    }
  }
  std::uint8_t* e = &disk[offset];
  std::memset(e, 0, 32);
  std::memcpy(e, name83, 11);
  e[11] = attributes;
  // Seconds are stored halved, so 28 stands for 56.
  PutLe16(e + 22, static_cast<std::uint16_t>(12 << 11 | 34 << 5 | 28));    // 12:34:56
  PutLe16(e + 24, static_cast<std::uint16_t>((1995 - 1980) << 9 | 6 << 5 | 7));  // 1995-06-07
  PutLe16(e + 26, static_cast<std::uint16_t>(first_cluster));
  PutLe32(e + 28, size);
  return offset + 32;
}

void PutChain(Bytes& disk, const std::vector<std::uint32_t>& clusters, const Bytes& data) {
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    const std::size_t from = i * kFatClusterSize;
    if (from < data.size()) {
      const std::size_t n = std::min(kFatClusterSize, data.size() - from);
      std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(from), n,
                  disk.begin() + static_cast<std::ptrdiff_t>(FatClusterOffset(clusters[i])));
    }
    // Linked even when the data have run out, so an empty `data` just reserves the clusters, as
    // the directories below need.
    PutFat12(disk, clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : 0xFFF);
  }
}

FatSample SampleFatDisk() {
  FatSample s;
  s.disk = FatDisk360();
  s.readme = Ramp(100, 'a');
  s.frag = Ramp(3000, 7);
  s.long_file = Ramp(1500, 100);
  s.x = Fill(10, 'x');
  Bytes& d = s.disk;
  std::size_t root = kFatRootOffset;
  root = PutDirEntry(d, root, "SAMPLE     ", 0x08, 0, 0);
  root = PutDirEntry(d, root, "README  TXT", 0x20, 8, 100);
  PutChain(d, {8}, s.readme);
  root = PutDirEntry(d, root, "FRAG    BIN", 0x21, 9, 3000);
  // 3000 bytes need three clusters. Reading straight on from 9 would find the zeros of cluster 10,
  // so only following the chain gives the right data.
  PutChain(d, {9, 4, 12}, s.frag);
  PutDirEntry(d, root, "GAMES      ", 0x10, 2, 0);
  PutChain(d, {2}, {});
  std::size_t games = FatClusterOffset(2);
  games = PutDirEntry(d, games, ".          ", 0x10, 2, 0);
  // A parent that is the root is written as cluster 0; DEEP's ".." below names cluster 2 instead.
  games = PutDirEntry(d, games, "..         ", 0x10, 0, 0);
  games = PutDirEntry(d, games, "LONGFI~1TXT", 0x20, 5, 1500, "Long file name.txt");
  PutChain(d, {5, 6}, s.long_file);
  PutDirEntry(d, games, "DEEP       ", 0x10, 3, 0);
  PutChain(d, {3}, {});
  std::size_t deep = FatClusterOffset(3);
  deep = PutDirEntry(d, deep, ".          ", 0x10, 3, 0);
  deep = PutDirEntry(d, deep, "..         ", 0x10, 2, 0);
  PutDirEntry(d, deep, "X       TXT", 0x20, 7, 10);
  PutChain(d, {7}, s.x);
  return s;
}

}  // namespace td0::test
