// The host blob's reader: a Teledisk image from memory into a "DISK" chunk
// of sector records, as a load hands it to the host. (model.h reads the
// whole image into its model instead.)
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "stream/byte_buffer.h"
#include "stream/memory_stream.h"
#include "teledisk/load_error.h"
#include "teledisk/lzhuf.h"
#include "teledisk/records.h"

namespace td0 {

struct ReadResult {
  // On success the whole "DISK" chunk: tag, size, prefix, records, terminator.
  ByteBuffer blob;
  // On failure, why; kNone on success.
  LoadError error = LoadError::kNone;
  // For a compressed image, the number of bytes its body expanded to.
  std::size_t expanded_size = 0;

  bool ok() const { return !blob.empty(); }
};

// Reads the image in `image`, which is only read and never past its end.
// A "td" image is expanded first with `decoder` (reset before use), or with
// LZW below version 20. One record is made for every sector the walk
// (walk.h) hands over, in image order; the walk ends at an end marker, at a
// header cut short, or at the end of the data. Check values are not
// verified. Fails as WalkLoadError says: when a header check fails, a data
// block does not yield its sector's size, or no record was made.
// The blob is one block from `allocator`.
//
// Bounds: a compressed body expands to at most kMaxExpandedSize bytes (the
// rest reads as data cut short), and a disk that would outgrow
// kMaxDiskBlobSize fails with kTooLarge. Besides the image, a call holds at
// most the expanded body (one block of at most kMaxExpandedSize), the blob
// (one block of at most kMaxDiskBlobSize + 64 KiB) and fixed tables of
// under 64 KiB; its time is linear in the image's size plus those bytes.
ReadResult ReadTeledisk(std::span<const std::uint8_t> image, LzhufDecoder& decoder,
                        Allocator allocator = DefaultAllocator());
// The same with a decoder of its own; reentrant.
ReadResult ReadTeledisk(std::span<const std::uint8_t> image);

// The header checks in the order a load makes them: signature ("TD" or "td"),
// volume sequence 0, version 10..21. kNone when they pass; an image shorter
// than its 12-byte header fails with kSignature.
LoadError CheckImageHeader(std::span<const std::uint8_t> image) noexcept;

// The bytes after the header of an image that passed CheckImageHeader, as a
// load walks them: the image's own bytes when it is plain, else its
// expansion (LZSS-Huffman from version 20, LZW below), written into
// `expanded`, which must outlive the span. Either way at most `limit` bytes
// are expanded (a load's: kMaxExpandedSize).
std::span<const std::uint8_t> ImageBody(std::span<const std::uint8_t> image, LzhufDecoder& decoder,
                                        MemoryStream& expanded, std::size_t limit = kMaxExpandedSize);

// More than the longest string either coding expands one token to (an
// LZSS-Huffman match is 60 bytes, an LZW string under 4096): an expansion
// given this much room past a bound passes the bound exactly when the body
// holds more.
inline constexpr std::size_t kLongestExpansion = 4096;

}  // namespace td0
