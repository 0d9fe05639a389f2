/*
 * Checks the scan for a DISK chunk and the byte layout of a sector record head on small blobs
 * built in memory. Chunk builds one chunk and Cat joins several, so each scan case is a byte
 * sequence with a known answer. A found chunk leaves the view just past its eight-byte head.
 */
#include "container/container.h"

#include <gtest/gtest.h>

#include "stream/memory_stream.h"
#include "tests/support/image_builder.h"

namespace td0 {
namespace {

using test::Bytes;

// The declared size and the real body length are separate so that a case can make them disagree.
Bytes Chunk(const char* tag, std::uint32_t size, std::size_t body_length) {
  Bytes b(tag, tag + 4);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  b.resize(b.size() + body_length, 0x5A);
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(FindDiskChunk, ScansChunksByTheirSizes) {
  const Bytes preview = Chunk("PRVW", 20, 20);
  const Bytes disk = Chunk("DISK", 1, 5);  // prefix and terminator; ChunkSize is not consulted
  struct Case {
    const char* name;
    Bytes blob;
    bool found;
    std::uint64_t position;  // when found
  };
  // Positions add up heads and bodies: PRVW takes 8 + 20 bytes, then the DISK head 8, which gives
  // 36.
  const Case cases[] = {
      {"empty", {}, false, 0},
      {"preview only", preview, false, 0},
      {"preview then disk", Cat({preview, disk}), true, 36},
      {"two disks: the first", Cat({disk, Chunk("DISK", 9, 9)}), true, 8},
      {"small letters are another tag", Cat({Chunk("disk", 3, 3), disk}), true, 19},
      {"size 0 takes eight bytes", Cat({Chunk("ABCD", 0, 0), disk}), true, 16},
      {"disk head at the very end", Chunk("DISK", 100, 0), false, 0},
      {"size past the end", Cat({Chunk("PRVW", 21, 20), disk}), false, 0},
      {"huge size", Cat({Chunk("PRVW", 0xFFFFFFFF, 4), disk}), false, 0},
      {"head cut short", Cat({preview, Bytes{'D', 'I', 'S', 'K', 1, 0, 0}}), false, 0},
      {"disk with one byte after its head", Chunk("DISK", 0, 1), true, 8},
  };
  for (const auto& c : cases) {
    MemoryView view(c.blob);
    EXPECT_EQ(FindDiskChunk(view), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(view.Position(), c.position) << c.name;
    }
  }
}

TEST(SectorRecordHead, RoundTripsAndZeroesReserved) {
  SectorRecord r{3, 1, 40, 0, 17, 2, 512};
  std::uint8_t head[kSectorRecordHeadSize];
  // Filling with 0xEE first shows that bytes 6 and 7 are really written as zero, not left over.
  std::fill(std::begin(head), std::end(head), 0xEE);
  PutSectorRecordHead(head, r);
  const Bytes want = {3, 1, 40, 0, 17, 2, 0, 0, 0x00, 0x02};
  EXPECT_EQ(Bytes(std::begin(head), std::end(head)), want);
  const SectorRecord back = GetSectorRecordHead(head);
  EXPECT_EQ(back.id_sector, 17);
  EXPECT_EQ(back.data_length, 512);
}

}  // namespace
}  // namespace td0
