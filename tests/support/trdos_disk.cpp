/*
 * Builds TR-DOS disk images and SCL archives in memory from a list of files, and supplies sample
 * files for them. Both builders write the count from sectors() and copy the data whole, so the
 * data have to be padded to full 256-byte sectors, as EveryTypeFiles does.
 */
#include "tests/support/trdos_disk.h"

#include <algorithm>

namespace td0::test {

namespace {

void PutName(std::uint8_t* p, const std::string& name) {
  std::fill(p, p + 8, ' ');
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 8), p);
}

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> out(size);
  // Byte i + 256 is one more than byte i, so neighbouring sectors differ: with seed 1, sector 0
  // starts with 1 and sector 1 with 2.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
  return out;
}

}  // namespace

std::vector<TrdosFile> EveryTypeFiles() {
  auto file = [](const char* name, std::uint8_t type, std::uint16_t start, std::size_t length, std::uint8_t seed) {
    TrdosFile f{name, type, start, static_cast<std::uint16_t>(length), Pattern(length, seed)};
    // Whole sectors; the last one's tail as TR-DOS leaves it, here zeros.
    f.data.resize((length + 255) / 256 * 256, 0);
    return f;
  };
  return {
      file("boot", 'B', 10, 700, 1),     file("screen", 'C', 16384, 6912, 2), file("table", 'D', 0x4142, 300, 3),
      file("log", '#', 0, 256, 4),       file("game", 'C', 32768, 40000, 5),  file("odd", 'Z', 0xFFFF, 1, 6),
      file("bytes", 0x7F, 1234, 513, 7),
  };
}

std::vector<std::uint8_t> TrdosImage(const std::vector<TrdosFile>& files, std::uint8_t disk_type,
                                     const std::string& label) {
  // 0x16 is 80 cylinders by 2 sides, 0x17 is 40 by 2, 0x18 is 80 by 1, and other types get 40 by
  // 1. For 0x16 that makes 2560 sectors, 655360 bytes.
  const std::size_t cylinders = disk_type == 0x16 || disk_type == 0x18 ? 80 : 40;
  const std::size_t sides = disk_type == 0x16 || disk_type == 0x17 ? 2 : 1;
  const std::size_t total = cylinders * sides * 16;
  std::vector<std::uint8_t> out(total * 256, 0);
  std::size_t next = 16;  // logical sectors; track 0 is the catalogue's
  std::size_t deleted = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const TrdosFile& f = files[i];
    std::uint8_t* e = &out[i * 16];
    PutName(e, f.name);
    e[8] = f.type;
    e[9] = static_cast<std::uint8_t>(f.start);
    e[10] = static_cast<std::uint8_t>(f.start >> 8);
    e[11] = static_cast<std::uint8_t>(f.length);
    e[12] = static_cast<std::uint8_t>(f.length >> 8);
    e[13] = f.sectors();
    // Where the data start, as sector and then track: 16 is sector 0 of track 1, 19 is sector 3 of
    // it.
    e[14] = static_cast<std::uint8_t>(next % 16);
    e[15] = static_cast<std::uint8_t>(next / 16);
    std::copy(f.data.begin(), f.data.end(), out.begin() + static_cast<std::ptrdiff_t>(next * 256));
    next += f.sectors();
    // A name starting with 0x01 counts as deleted but keeps its entry, its data and its place in
    // the file count at 0xE4.
    deleted += !f.name.empty() && f.name[0] == 0x01;
  }
  std::uint8_t* system = &out[8 * 256];
  system[0xE1] = static_cast<std::uint8_t>(next % 16);
  system[0xE2] = static_cast<std::uint8_t>(next / 16);
  system[0xE3] = disk_type;
  system[0xE4] = static_cast<std::uint8_t>(files.size());
  // Free sectors, low byte first: a 0x16 disk without files has 2560 - 16 = 2544, stored as F0 09.
  system[0xE5] = static_cast<std::uint8_t>(total - next);
  system[0xE6] = static_cast<std::uint8_t>((total - next) >> 8);
  system[0xE7] = 0x10;
  system[0xF4] = static_cast<std::uint8_t>(deleted);
  PutName(system + 0xF5, label);
  return out;
}

std::vector<std::uint8_t> SclImage(const std::vector<TrdosFile>& files) {
  std::vector<std::uint8_t> out = {'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R', static_cast<std::uint8_t>(files.size())};
  for (const TrdosFile& f : files) {
    // Laid out like the first 14 bytes of a catalogue entry. No start position is stored; the data
    // follow in the same order as these heads.
    std::uint8_t h[14];
    PutName(h, f.name);
    h[8] = f.type;
    h[9] = static_cast<std::uint8_t>(f.start);
    h[10] = static_cast<std::uint8_t>(f.start >> 8);
    h[11] = static_cast<std::uint8_t>(f.length);
    h[12] = static_cast<std::uint8_t>(f.length >> 8);
    h[13] = f.sectors();
    out.insert(out.end(), h, h + 14);
  }
  for (const TrdosFile& f : files) out.insert(out.end(), f.data.begin(), f.data.end());
  // The sum covers everything so far, signature included, so it is taken after the last data byte
  // and appended low byte first.
  std::uint32_t sum = 0;
  for (const std::uint8_t b : out) sum += b;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
  return out;
}

}  // namespace td0::test
