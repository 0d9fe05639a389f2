/*
 * Builds a synthetic disk image that has the same content in every call for a given version. One
 * generator, seeded afresh per call, drives both the choice of each sector's content and the bytes
 * themselves, so adding, removing or reordering a draw changes all that follows. Tracks and
 * sectors go to the builder in disk order, and the end marker comes before Build().
 */
#include "bench/floppy_image.h"

#include <iterator>
#include <string_view>

namespace td0::bench {

namespace {

using test::Bytes;

// The same pseudo-random disk in every run.
class Random {
 public:
  std::uint32_t Next(std::uint32_t bound) {
    // Unsigned wraparound serves as the modulus; the low eight bits, the least random in such a
    // generator, are dropped. `bound` must not be zero.
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 8) % bound;
  }

 private:
  std::uint32_t state_ = 2024;
};

Bytes TextSector(Random& r) {
  static constexpr std::string_view kWords[] = {
      "the ", "file ", "disk ", "is ", "not ", "ready ", "and ", "of ", "to ", "a ", "Press ",
      "any ", "key ", "to ", "continue", ".\r\n", "Directory ", "of ", "A:\\", "COMMAND ",
      "COM ", "error ", "reading ", "drive ", "sector ", "track ", "system ", "memory "};
  Bytes out;
  while (out.size() < 512) {
    const auto w = kWords[r.Next(std::size(kWords))];
    out.insert(out.end(), w.begin(), w.end());
  }
  // The last word may run past the sector's end, so it is cut there.
  out.resize(512);
  return out;
}

// Opcodes of a small 8086 program with operands, calls and a jump table.
Bytes CodeSector(Random& r) {
  static constexpr std::uint8_t kOpcodes[] = {0x8B, 0x89, 0xE8, 0x74, 0x75, 0xEB, 0xC3, 0x50, 0x53,
                                              0x5B, 0x58, 0xB8, 0xB4, 0xCD, 0x3C, 0x80, 0x03, 0x2B};
  Bytes out;
  while (out.size() < 512) {
    out.push_back(kOpcodes[r.Next(std::size(kOpcodes))]);
    // Zero to two operand bytes, three in four of them below 16.
    for (std::uint32_t n = r.Next(3); n > 0; --n) {
      out.push_back(static_cast<std::uint8_t>(r.Next(4) == 0 ? r.Next(256) : r.Next(16)));
    }
  }
  out.resize(512);
  return out;
}

}  // namespace

Bytes FloppyImage(std::uint8_t version) {
  test::HeaderFields header;
  header.version = version;
  header.sides = 2;
  test::ImageBuilder b(test::Checks::kComputed);
  b.Header(header);
  Random r;
  for (std::uint8_t cylinder = 0; cylinder < 80; ++cylinder) {
    for (std::uint8_t side = 0; side < 2; ++side) {
      // Cylinder 2, side 1 gives 9 + 17 % 10 = 16 sectors.
      const auto sectors = static_cast<std::uint8_t>(9 + (cylinder * 7 + side * 3) % 10);
      b.Track(sectors, cylinder, side);
      for (std::uint8_t sector = 1; sector <= sectors; ++sector) {
        b.Sector(cylinder, side, sector, 2);
        switch (r.Next(4)) {
          case 0: b.RawBlock(TextSector(r)); break;
          case 1: b.RawBlock(CodeSector(r)); break;
          case 2: b.RawBlock(r.Next(2) ? TextSector(r) : CodeSector(r)); break;
          default: b.RepeatBlock(256, 0xE5, 0xE5); break;
        }
      }
    }
  }
  b.EndMarker();
  return b.Build();
}

}  // namespace td0::bench
