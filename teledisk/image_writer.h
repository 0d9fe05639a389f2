// The whole image's writer: the model (model.h, as ReadDiskImage holds it) back as a plain Teledisk
// image that keeps everything the image recorded:
//
//   header    "TD", volume 0, the check-signature byte, the version, data
//             rate, drive type, stepping, DOS-allocation flag and sides as
//             they were; bit 7 of the stepping byte as the comment block
//             now is; its check computed afresh (but see below)
//   comment   the date and text as they were (or as the options say)
//   tracks    in the image's order, each with its cylinder and side byte
//             (FM sides stay FM) and the sectors the walk read
//   sectors   in their recorded order with their IDs, size code and flags;
//             a sector with data gets the smallest data block
//             (block_encoder.h) and a data check computed over its data,
//             but for damaged data (SectorInfo::data_damaged): a stored
//             check that did not verify is written as stored, and a sector
//             read in part (partial) gets the data CRC-error flag (0x02)
//   end       the end marker FF 00 00 00
//
// The other check values are made afresh, but for one that did not verify
// over bytes written as they were read (a plain image's header with its
// comment flag unchanged, a comment kept whole, a track header with all its
// sectors): that is written as stored, so the copy is as damaged as the
// image. Bytes after the end marker, and
// the rest of a track or comment that was cut short, are not written (the
// caller reports such damage).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "stream/stream.h"
#include "teledisk/model.h"

namespace td0 {

// CommentLength is 16-bit.
inline constexpr std::size_t kMostCommentBytes = 0xFFFF;

struct ImageWriteOptions {
  // Every data block raw instead of the smallest one.
  bool raw_blocks = false;
  enum class Comment { kKeep, kNone, kReplace };
  Comment comment = Comment::kKeep;
  // For kReplace: the text (lines separated by zero bytes, at most 65535
  // bytes) and the time stamp as stored: year - 1900, month 0..11, day,
  // hour, minute, second.
  std::vector<std::uint8_t> comment_text;
  std::array<std::uint8_t, 6> comment_time{};
};

struct ImageWriteStats {
  std::size_t bytes = 0;
  std::size_t tracks = 0;
  std::size_t sectors = 0;
  // Data blocks written raw, as a pattern, as runs.
  std::array<std::size_t, 3> blocks{};
};

// Writes `disk` (an inspection whose header was read) to `output` from its
// position on. Returns false when the output did not take every byte, or
// when the disk cannot be written as it is (a header that was not read, data
// not kept (DiskImage::holds_data), a comment longer than kMostCommentBytes,
// a track of 255 or more sectors: its count would read as the end marker).
bool WriteTelediskImage(const DiskImage& disk, const ImageWriteOptions& options, Stream& output,
                        ImageWriteStats* stats = nullptr);

// The fewest bytes TelediskImageBytes(disk, options) gives, found without
// planning any data block (DataBlockSizeAtLeast): so that a size a caller
// refuses is refused before the work of planning.
std::size_t TelediskImageSizeAtLeast(const DiskImage& disk, const ImageWriteOptions& options);

// Sector data left out of the bytes: they belong before bytes[at].
struct DataInsert {
  std::size_t at = 0;
  std::span<const std::uint8_t> data;
};

// `bytes` and the `inserts` (in order) as the spans of the file they make,
// in its order: what is written, compressed or compared piece by piece.
std::vector<std::span<const std::uint8_t>> JoinedSpans(std::span<const std::uint8_t> bytes,
                                                       std::span<const DataInsert> inserts);

// The image as bytes; empty when it cannot be written. With `inserts` the
// data of raw blocks are not copied: each is listed there (in order) as a
// span of the disk's data, which must outlive them, and the bytes hold the
// rest; stats->bytes counts both.
std::vector<std::uint8_t> TelediskImageBytes(const DiskImage& disk, const ImageWriteOptions& options,
                                             ImageWriteStats* stats = nullptr,
                                             std::vector<DataInsert>* inserts = nullptr);

}  // namespace td0
