/*
 * Turns the bytes of an Extended DSK into text, and builds the same text straight from a DiskImage
 * without going through the writer. Both functions walk the places by cylinder, then side, and
 * share Digest for sector data, so a plain string comparison shows the first place that differs.
 * Labels, field order and number bases must stay in step between the two. The parser stops at the
 * first breach it meets, so what follows a "bad:" has not been looked at.
 */
#include "tests/formats/edsk_reader.h"

#include <algorithm>
#include <array>
#include <sstream>

#include "stream/byte_order.h"
#include "teledisk/crc16.h"

namespace td0::test {

namespace {

std::string Digest(std::span<const std::uint8_t> data) {
  std::ostringstream s;
  s << std::hex << Crc16Via(Crc16Path::kTable, data);
  return s.str();
}

}  // namespace

std::string EdskText(std::span<const std::uint8_t> f) {
  std::ostringstream s;
  const std::string signature = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
  // The size test comes first, so the fixed offsets below, up to 0xFF, are inside the file. The
  // signature is 23 + 11 = 34 bytes, which puts the creator at 0x22.
  if (f.size() < 256 || std::string(f.begin(), f.begin() + 34) != signature) return "bad: disk block";
  const unsigned cylinders = f[0x30], sides = f[0x31];
  s << "creator " << std::string(reinterpret_cast<const char*>(f.data() + 0x22)) << " cylinders " << cylinders
    << " sides " << sides << "\n";
  // The size table starts at 0x34 and 0x34 + 204 = 256, so a 205th entry would lie outside the
  // disk block. Zero sides gives no places, and the loop's division by sides is not reached.
  if (cylinders * sides > 204 || f[0x32] != 0 || f[0x33] != 0) return "bad: counts";
  std::size_t at = 256;
  for (unsigned place = 0; place < cylinders * sides; ++place) {
    const std::size_t size = std::size_t{f[0x34 + place]} * 256;
    s << "place " << place / sides << " " << place % sides << ":";
    if (size == 0) {
      s << " absent\n";
      continue;
    }
    // `at` stays within the file because earlier blocks passed this same test, so the subtraction
    // cannot wrap.
    if (f.size() - at < size) return s.str() + " bad: block past the end";
    const std::uint8_t* b = f.data() + at;
    // The explicit length 13 takes in the NUL, which a plain literal would lose.
    if (std::string(b, b + 13) != std::string("Track-Info\r\n\0", 13) || b[13] || b[14] || b[15]) {
      return s.str() + " bad: track signature";
    }
    const unsigned count = b[0x15];
    if (b[0x10] != place / sides || b[0x11] != place % sides) return s.str() + " bad: track place";
    // Entries of 8 bytes from 0x18: 24 + 29 * 8 = 256, exactly the end of the track header.
    if (count > 29) return s.str() + " bad: sector count";
    s << " rate " << int(b[0x12]) << " mode " << int(b[0x13]) << " n " << int(b[0x14]) << " gap " << int(b[0x16])
      << " fill " << int(b[0x17]);
    std::size_t data = at + 256;
    for (unsigned i = 0; i < count; ++i) {
      const std::uint8_t* e = b + 0x18 + 8 * i;
      const std::size_t length = GetLe16(e + 6);
      if (data + length > at + size) return s.str() + " bad: data past the block";
      s << " " << int(e[0]) << "/" << int(e[1]) << "/" << int(e[2]) << ":" << int(e[3]) << " " << int(e[4]) << " "
        << int(e[5]) << " " << length;
      if (length) s << " #" << Digest({f.data() + data, length});
      data += length;
    }
    // The table entry must be the header plus the data rounded up to 256: 128 bytes of data need
    // 512, an entry of 2.
    if (size != 256 + (data - at - 256 + 255) / 256 * 256) return s.str() + " bad: block size";
    for (std::size_t i = data; i < at + size; ++i) {
      if (f[i] != 0) return s.str() + " bad: padding";
    }
    s << "\n";
    at += size;
  }
  if (at != f.size()) s << "bad: " << f.size() - at << " bytes after the last block\n";
  return s.str();
}

// Applies none of the format's limits, so it suits disks that fit: 30 sectors on a track would be
// listed as 30. A place without a track still gets a line with its fields, not "absent".
std::string ExpectedEdskText(const DiskImage& disk) {
  std::ostringstream s;
  unsigned cylinders = 0, sides = 0;
  for (const TrackInfo& t : disk.tracks) {
    if (t.head() > 1) continue;
    cylinders = std::max(cylinders, t.cylinder + 1u);
    sides = std::max(sides, t.head() + 1u);
  }
  s << "creator td0 cylinders " << cylinders << " sides " << sides << "\n";
  const int rate = (disk.header.fields.data_rate & 3) == 2 ? 2 : (disk.header.fields.data_rate & 3) == 3 ? 0 : 1;
  for (unsigned c = 0; c < cylinders; ++c) {
    for (unsigned h = 0; h < sides; ++h) {
      s << "place " << c << " " << h << ":";
      const TrackInfo* track = nullptr;
      for (const TrackInfo& t : disk.tracks) {
        // The first track in image order wins; a later one for the same place is ignored.
        if (t.cylinder == c && unsigned(t.head()) == h && track == nullptr) track = &t;
      }
      std::vector<const SectorInfo*> kept;
      if (track != nullptr) {
        for (const SectorInfo& sector : track->sectors) {
          if ((sector.flags & 0x40) == 0) kept.push_back(&sector);
        }
      }
      int n = 2;
      if (!kept.empty()) {
        std::array<int, 256> count{};
        for (const SectorInfo* k : kept) ++count[k->size_code];
        // The commonest size code of the kept sectors; max_element returns the first maximum, so a
        // tie goes to the smaller code. Without sectors it stays 2.
        n = int(std::max_element(count.begin(), count.end()) - count.begin());
      }
      const bool fm = (track != nullptr && track->single_density()) || disk.header.single_density();
      s << " rate " << rate << " mode " << (fm ? 1 : 2) << " n " << n << " gap 78 fill 229";
      for (const SectorInfo* k : kept) {
        // A sector without data gives 1 in both bytes, whatever its flags. With data, flag 0x02
        // sets 0x20 in both and 0x04 sets 0x40 in the second: flags 0x06 print as 32 and 96.
        const int st1 = k->has_data ? ((k->flags & 0x02) ? 0x20 : 0) : 0x01;
        const int st2 = k->has_data ? ((k->flags & 0x02) ? 0x20 : 0) | ((k->flags & 0x04) ? 0x40 : 0) : 0x01;
        s << " " << int(k->id_cylinder) << "/" << int(k->id_side) << "/" << int(k->id_sector) << ":"
          << int(k->size_code) << " " << st1 << " " << st2 << " " << (k->has_data ? disk.Data(*k).size() : 0);
        if (k->has_data) s << " #" << Digest(disk.Data(*k));
      }
      s << "\n";
    }
  }
  return s.str();
}

}  // namespace td0::test
