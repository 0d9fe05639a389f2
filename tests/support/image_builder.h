// Builds Teledisk images field by field, so that a test's fixture reads like
// the image it describes:
//
//   ImageBuilder().Header()
//       .Track(1, 0, 0)
//       .Sector(0, 0, 1, /*size_code=*/1).RawBlock(Fill(256, 0xE5))
//       .Build();
//
// Check values are written as given (0 by default; the reader never checks
// them), or, with ImageBuilder(Checks::kComputed), as Teledisk computes them:
// the header's over its first ten bytes, the comment's over bytes 2..9 of its
// header and the text, a track's over its first three bytes and a sector's
// over the data its block expands to.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace td0::test {

using Bytes = std::vector<std::uint8_t>;

struct HeaderFields {
  std::uint8_t signature[2] = {'T', 'D'};
  std::uint8_t volume_sequence = 0;
  std::uint8_t check_signature = 0;
  std::uint8_t version = 21;
  std::uint8_t data_rate = 0;
  std::uint8_t drive_type = 2;
  std::uint8_t stepping = 0;  // bit 7: a comment block follows
  std::uint8_t dos_allocation = 0;
  std::uint8_t sides = 1;
  std::uint16_t header_check = 0;
};

enum class Checks { kAsGiven, kComputed };

class ImageBuilder {
 public:
  explicit ImageBuilder(Checks checks = Checks::kAsGiven) : checks_(checks) {}

  ImageBuilder& Header(const HeaderFields& fields = {});
  // The 10-byte comment header (with CommentLength = text size unless given) and the text.
  ImageBuilder& Comment(std::string_view text);
  // The comment header alone; its check is 0 even when checks are computed.
  ImageBuilder& CommentHeader(std::uint16_t length);
  ImageBuilder& Track(std::uint8_t sector_count, std::uint8_t cylinder, std::uint8_t side,
                      std::uint8_t check = 0);
  // The six-byte sector header, DataCheck included.
  ImageBuilder& Sector(std::uint8_t id_cylinder, std::uint8_t id_side, std::uint8_t id_sector,
                       std::uint8_t size_code, std::uint8_t flags = 0, std::uint8_t check = 0);
  // Encoding 0: BlockLength = data size + 1.
  ImageBuilder& RawBlock(std::span<const std::uint8_t> data);
  // Encoding 1.
  ImageBuilder& RepeatBlock(std::uint16_t count, std::uint8_t first, std::uint8_t second);
  // Encoding 2 with the runs' bytes as given; BlockLength = runs size + 1 unless given.
  ImageBuilder& RunsBlock(std::span<const std::uint8_t> runs);
  ImageBuilder& RunsBlock(std::span<const std::uint8_t> runs, std::uint16_t block_length);
  // Teledisk's end of image: SectorCount FF.
  ImageBuilder& EndMarker(std::uint8_t cylinder = 0, std::uint8_t side = 0);
  ImageBuilder& Raw(std::initializer_list<std::uint8_t> bytes);
  ImageBuilder& Raw(std::span<const std::uint8_t> bytes);

  const Bytes& Build() const { return bytes_; }
  // The bytes after the 12-byte header.
  Bytes Body() const;

 private:
  void Le16(std::uint16_t v);
  // Sets the pending sector's DataCheck from the data its block expands to.
  void SetDataCheck(std::span<const std::uint8_t> data);

  Checks checks_;
  Bytes bytes_;
  // Where the DataCheck of the sector awaiting its block stands, if any.
  std::size_t data_check_at_ = 0;
  bool data_check_pending_ = false;
};

Bytes Fill(std::size_t count, std::uint8_t value);
// A plain image whose disk outgrows a blob of `blob_limit` bytes: 16 KiB
// sectors of 13 image bytes each (repeat blocks), about 53 KB for 64 MiB.
Bytes DiskBeyond(std::size_t blob_limit);
// Bytes that differ from position to position, so misplaced data shows.
Bytes Ramp(std::size_t count, std::uint8_t start = 0);

}  // namespace td0::test
