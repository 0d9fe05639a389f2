/*
 * Checks the fixed-size Teledisk records by reading byte arrays into structs and writing them
 * back. Distinct fills an array so that no two fields share a value; the Read functions are
 * compared with that array byte by byte, and the Put functions must then give the same array
 * again. The last test settles which size codes and flags mean that a sector has data, and how
 * many bytes.
 */
#include "teledisk/records.h"

#include <gtest/gtest.h>

#include <array>
#include <tuple>

namespace td0 {
namespace {

// Every byte different, so a field read from or written to the wrong place shows.
template <std::size_t kSize>
std::array<std::uint8_t, kSize> Distinct(std::uint8_t first) {
  std::array<std::uint8_t, kSize> bytes{};
  // 17 is odd, so the values modulo 256 repeat only after 256 bytes; from 0x31 they run 0x31,
  // 0x42, 0x53.
  for (std::size_t i = 0; i < kSize; ++i) bytes[i] = static_cast<std::uint8_t>(first + 17 * i);
  return bytes;
}

TEST(Records, ImageHeaderFieldsLieWhereTheLayoutSays) {
  const auto bytes = Distinct<kImageHeaderSize>(0x31);
  const ImageHeader h = ReadImageHeader(bytes);
  EXPECT_EQ(h.signature, (std::array<std::uint8_t, 2>{bytes[0], bytes[1]}));
  EXPECT_EQ(std::tie(h.volume_sequence, h.check_signature, h.version, h.data_rate, h.drive_type, h.stepping,
                     h.dos_allocation, h.sides),
            std::tie(bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9]));
  // The check is stored low byte first: 0xDB at offset 10 and 0xEC at 11 make 0xECDB.
  EXPECT_EQ(h.check, bytes[10] | bytes[11] << 8);
  std::array<std::uint8_t, kImageHeaderSize> out{};
  PutImageHeader(out.data(), h);
  EXPECT_EQ(out, bytes);

  const std::uint8_t plain[kImageHeaderSize] = {'T', 'D', 0, 0, 21, 0, 2, 0x80, 0, 2, 0, 0};
  EXPECT_FALSE(ReadImageHeader(plain).compressed());
  EXPECT_TRUE(ReadImageHeader(plain).has_comment());
  // Stepping 0x7F sets every bit but the top one, so has_comment() must go by 0x80 alone.
  const std::uint8_t compressed[kImageHeaderSize] = {'t', 'd', 0, 0, 21, 0, 2, 0x7F, 0, 2, 0, 0};
  EXPECT_TRUE(ReadImageHeader(compressed).compressed());
  EXPECT_FALSE(ReadImageHeader(compressed).has_comment());
}

TEST(Records, CommentTrackAndSectorHeadersReadAndWriteBack) {
  const auto comment = Distinct<kCommentHeaderSize>(0x05);
  const CommentHeader c = ReadCommentHeader(comment);
  EXPECT_EQ(c.check, comment[0] | comment[1] << 8);
  EXPECT_EQ(c.length, comment[2] | comment[3] << 8);
  EXPECT_EQ(std::tie(c.year, c.month, c.day, c.hour, c.minute, c.second),
            std::tie(comment[4], comment[5], comment[6], comment[7], comment[8], comment[9]));
  std::array<std::uint8_t, kCommentHeaderSize> comment_out{};
  PutCommentHeader(comment_out.data(), c);
  EXPECT_EQ(comment_out, comment);

  const auto track = Distinct<kTrackHeaderSize>(0x09);
  const TrackHeader t = ReadTrackHeader(track);
  EXPECT_EQ(std::tie(t.sector_count, t.cylinder, t.side, t.check), std::tie(track[0], track[1], track[2], track[3]));
  std::array<std::uint8_t, kTrackHeaderSize> track_out{};
  PutTrackHeader(track_out.data(), t);
  EXPECT_EQ(track_out, track);

  const auto sector = Distinct<kSectorHeaderSize>(0x0B);
  const SectorHeader s = ReadSectorHeader(sector);
  EXPECT_EQ(std::tie(s.id_cylinder, s.id_side, s.id_sector, s.size_code, s.flags, s.data_check),
            std::tie(sector[0], sector[1], sector[2], sector[3], sector[4], sector[5]));
  std::array<std::uint8_t, kSectorHeaderSize> sector_out{};
  PutSectorHeader(sector_out.data(), s);
  EXPECT_EQ(sector_out, sector);
}

TEST(Records, WhichSectorsCarryDataAndHowMuch) {
  EXPECT_EQ(SectorSize(0), 128u);
  EXPECT_EQ(SectorSize(3), 1024u);
  // 16384 is 128 << 7, which puts kFirstNoDataSizeCode at 8.
  EXPECT_EQ(SectorSize(kFirstNoDataSizeCode - 1), 16384u);
  struct Case {
    std::uint8_t size_code, flags;
    bool has_data;
  };
  // Four flags together leave the data in place, while either of the other two takes it away even
  // at a size that could carry it.
  const Case cases[] = {
      {0, 0x00, true},
      {7, kFlagDuplicate | kFlagCrcError | kFlagDeleted | kFlagDataWithoutId, true},
      {7, kFlagSkipped, false},
      {7, kFlagIdWithoutData, false},
      {kFirstNoDataSizeCode, 0x00, false},
      {0xFF, 0x00, false},
  };
  for (const auto& c : cases) {
    // int{} makes the bytes print as numbers, not characters.
    EXPECT_EQ(SectorHasData(c.size_code, c.flags), c.has_data) << int{c.size_code} << " " << int{c.flags};
  }
}

}  // namespace
}  // namespace td0
