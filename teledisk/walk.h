// The one walk over the body of a Teledisk image: the bytes after its
// 12-byte header, expanded when the image is compressed (ImageBody in
// reader.h). The load, the model of a whole image and the load's size
// estimate are sinks of it, so they read the same records and end at the
// same byte.
//
// WalkImageBody reads the body from its start: the comment block when the
// image header announces one, then track after track, each track header
// followed by its sector headers and, for a sector that carries one
// (SectorHasData), its data block. It hands each to the sink in image order
// and ends at the first of:
//
//   kMarker     a track header whose SectorCount or Cylinder is FF; a marker
//               cut short after either byte counts;
//   kEndOfData  the data end between two tracks;
//   kCutShort   the data end inside the comment header or text, a track
//               header or a sector header (or, where blocks are passed
//               over, a block's BlockLength and Encoding); a sector header
//               that lacks only its DataCheck byte reads it as 0 and the
//               walk goes on;
//   kBadBlock   a data block does not yield its sector's size (only where
//               blocks are decoded);
//   kTooLarge   the sector records would make a "DISK" chunk of
//               kMaxDiskBlobSize bytes or more (its head, every record's head
//               and data, and the terminator);
//   kStopped    the sink refused a sector or a buffer for its block.
//
// Records cut short by the end are not handed over: the sink sees only
// headers read in full. Nothing is read outside the body.
//
// A sink is a class with
//
//   static constexpr bool kDecodesData;
//       true: each data block is decoded (DecodeDataBlock) into the buffer
//       SectorBuffer() gives and must yield its sector's size;
//       false: each is passed over by its BlockLength unread (a pattern
//       block by its fixed five bytes) and none is bad.
//   void Comment(const CommentHeader& header,
//                std::span<const std::uint8_t, kCommentHeaderSize> bytes,
//                std::span<const std::uint8_t> text);
//       The comment header as stored and its text, as much of it as the data
//       hold (shorter than header.length when cut short).
//   void Track(const TrackHeader& header,
//              std::span<const std::uint8_t, kTrackHeaderSize> bytes, std::size_t offset);
//       A track header read in full and where it starts in the body.
//   std::uint8_t* SectorBuffer(const TrackHeader& track, const SectorHeader& header);
//       (kDecodesData only) kSectorBufferSize bytes to decode the data block
//       of this sector of `track` into, or null to stop the walk (kStopped).
//       Handed the headers before the block is decoded, a sink need keep
//       nothing of them across the decoding.
//   bool Sector(const TrackHeader& track, const SectorHeader& header,
//               std::uint32_t data_length, std::uint8_t encoding);
//       A sector of `track`, its data block (if any) decoded or passed over:
//       data_length is SectorSize(header.size_code) for one with a block
//       (decoded at the start of the buffer SectorBuffer gave), else 0;
//       encoding is the block's Encoding byte, 0 without a block. False stops
//       the walk (kStopped).
//
//   void BlockAt(std::size_t at);
//       Optional (kDecodesData only): where in the body the data block about
//       to be decoded starts.
//
//   void DamagedBlock(std::size_t at, std::uint32_t kept, bool cut_short);
//       Optional (kDecodesData only): the block just decoded, at `at` in the
//       body, reaches past the end of the data (cut_short) or does not yield
//       its sector's size; its first `kept` bytes (BlockBytesRead) came from
//       the data.
//       Called before the walk hands the sector over (a raw block cut short
//       still yields its size, the missing bytes read as 0) or ends with
//       kBadBlock; the walk goes on as it would without it.
//
// The walk is a template so that a sink's calls are inlined into it: the
// load goes through it once a sector.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>

#include "container/container.h"
#include "stream/byte_order.h"
#include "teledisk/load_error.h"
#include "teledisk/records.h"

namespace td0 {

enum class WalkEnd { kMarker, kEndOfData, kCutShort, kBadBlock, kTooLarge, kStopped };

struct WalkResult {
  WalkEnd end = WalkEnd::kEndOfData;
  // The bytes of the records of the sectors the sink accepted, as a "DISK"
  // chunk holds them: a head and the data each.
  std::size_t record_bytes = 0;
  // Just past the last byte read, at most the body's size: after an end
  // marker, where the bytes that follow it begin.
  std::size_t stopped_at = 0;

  // Every sector adds at least its record's head.
  bool any_sector() const noexcept { return record_bytes != 0; }
};

// What a load makes of a walk that ended so: kNone when it loads. A load
// needs at least one sector; a sink stops a walk only when it is out of memory.
constexpr LoadError WalkLoadError(const WalkResult& walk) noexcept {
  switch (walk.end) {
    case WalkEnd::kBadBlock:
      return LoadError::kSuddenEnd;
    case WalkEnd::kTooLarge:
      return LoadError::kTooLarge;
    case WalkEnd::kStopped:
      return LoadError::kOutOfMemory;
    case WalkEnd::kMarker:
      return walk.any_sector() ? LoadError::kNone : LoadError::kNoSectors;
    case WalkEnd::kEndOfData:
    case WalkEnd::kCutShort:
      break;
  }
  return walk.any_sector() ? LoadError::kNone : LoadError::kSuddenEnd;
}

struct DecodedBlock {
  // The bytes the block calls for, or -1 for an invalid Encoding or a raw
  // block whose BlockLength is 0.
  std::int32_t count;
  // Just past the last byte read, as an offset into the bytes; may lie past
  // their end.
  std::uint64_t end;
  // The block asked for bytes past the end of the data (read as 0).
  bool cut_short;
};

// Decodes the DataBlock at bytes[at] into `buffer` from its first byte. Bytes
// the data no longer supply read as 0. Nothing is written past the buffer's
// end: a block calling for more stops writing there but still gives the full
// count, which no sector can match.
DecodedBlock DecodeDataBlock(std::span<const std::uint8_t> bytes, std::size_t at,
                             std::span<std::uint8_t, kSectorBufferSize> buffer);

// Of the block at bytes[at] that DecodeDataBlock decoded as `block`, the
// bytes of its sector (at most data_length) decoded from the data and not
// from the zeros read past their end: for a block that ends within the data,
// what it yielded, up to data_length; for one cut short (DecodedBlock::
// cut_short), a raw block's bytes
// present and a runs block's whole runs and the present part of a cut one.
std::uint32_t BlockBytesRead(std::span<const std::uint8_t> bytes, std::size_t at, const DecodedBlock& block,
                             std::uint32_t data_length) noexcept;

template <class Sink>
WalkResult WalkImageBody(std::span<const std::uint8_t> bytes, bool has_comment, Sink& sink) {
  constexpr std::size_t kLargestRecord = kSectorRecordHeadSize + SectorSize(kFirstNoDataSizeCode - 1);
  const std::size_t size = bytes.size();
  // A block passed over may leave this past the end, where nothing is left.
  std::size_t at = 0;
  const auto left = [&](std::size_t n) { return at <= size && size - at >= n; };
  WalkResult walk;
  const auto stop = [&](WalkEnd end) {
    walk.end = end;
    walk.stopped_at = std::min(at, size);
    return walk;
  };

  if (has_comment) {
    if (!left(kCommentHeaderSize)) {
      at = size;
      return stop(WalkEnd::kCutShort);
    }
    const std::span<const std::uint8_t, kCommentHeaderSize> head(bytes.data() + at, kCommentHeaderSize);
    const CommentHeader header = ReadCommentHeader(head);
    at += kCommentHeaderSize;
    const auto text = bytes.subspan(at, std::min<std::size_t>(size - at, header.length));
    sink.Comment(header, head, text);
    at += text.size();
    if (text.size() < header.length) return stop(WalkEnd::kCutShort);
  }

  while (at < size) {
    const std::size_t offset = at;
    const std::uint8_t* const head = bytes.data() + at;
    const std::size_t got = std::min(size - at, kTrackHeaderSize);
    at += got;
    // Teledisk ends an image with a SectorCount of FF; a Cylinder of FF is taken too.
    if (head[0] == kEndMarker || (got >= 2 && head[1] == kEndMarker)) return stop(WalkEnd::kMarker);
    if (got < kTrackHeaderSize) return stop(WalkEnd::kCutShort);
    const std::span<const std::uint8_t, kTrackHeaderSize> track_bytes(head, kTrackHeaderSize);
    const TrackHeader track = ReadTrackHeader(track_bytes);
    sink.Track(track, track_bytes, offset);

    // The track's sectors; how the walk ends among them, if it does there.
    // check_limit: whether the records might reach the limit.
    const auto walk_sectors = [&](auto check_limit) -> std::optional<WalkEnd> {
      for (unsigned s = 0; s < track.sector_count; ++s) {
        const std::size_t start = at;
        std::uint8_t copy[kSectorHeaderSize];
        const std::uint8_t* sector_head = copy;
        if (left(kSectorHeaderSize)) {
          // The usual case, read where it lies.
          sector_head = bytes.data() + at;
          at += kSectorHeaderSize;
        } else {
          if (!left(kSectorHeaderSize - 1)) {
            at = size;
            return WalkEnd::kCutShort;
          }
          // The DataCheck byte follows every sector header; a missing one goes unnoticed.
          std::copy(bytes.data() + at, bytes.data() + size, copy);
          copy[kSectorHeaderSize - 1] = 0;
          at = size;
        }
        const SectorHeader sector =
            ReadSectorHeader(std::span<const std::uint8_t, kSectorHeaderSize>(sector_head, kSectorHeaderSize));

        std::uint32_t data_length = 0;
        std::uint8_t encoding = 0;
        if (SectorHasData(sector.size_code, sector.flags)) {
          data_length = static_cast<std::uint32_t>(SectorSize(sector.size_code));
          if constexpr (Sink::kDecodesData) {
            std::uint8_t* const buffer = sink.SectorBuffer(track, sector);
            if (buffer == nullptr) return WalkEnd::kStopped;
            encoding = size - at > 2 ? bytes[at + 2] : 0;
            if constexpr (requires(std::size_t a) { sink.BlockAt(a); }) sink.BlockAt(at);
            const DecodedBlock block =
                DecodeDataBlock(bytes, at, std::span<std::uint8_t, kSectorBufferSize>(buffer, kSectorBufferSize));
            const bool bad = block.count != static_cast<std::int32_t>(data_length);
            if constexpr (requires(std::size_t a, std::uint32_t n) { sink.DamagedBlock(a, n, true); }) {
              if (bad || block.cut_short) {
                sink.DamagedBlock(at, BlockBytesRead(bytes, at, block, data_length), block.cut_short);
              }
            }
            at = block.end < size ? static_cast<std::size_t>(block.end) : size;
            if (bad) return WalkEnd::kBadBlock;
          } else {
            if (!left(3)) {
              at = size;
              return WalkEnd::kCutShort;
            }
            encoding = bytes[at + 2];
            // A pattern block's length is fixed: its Encoding, RepeatCount and Pattern.
            at += 2 + (encoding == 1 ? 5 : GetLe16(bytes.data() + at));
            // Each header's place follows from the one before, a chain of
            // cache misses over a large image; sectors mostly repeat their
            // size, so the headers a few sectors on are fetched ahead.
            const std::size_t ahead = at + 8 * (at - start);
            if (ahead < size) __builtin_prefetch(bytes.data() + ahead);
          }
        }
        const std::size_t record_bytes = walk.record_bytes + kSectorRecordHeadSize + data_length;
        // The chunk's head before the records, its terminator after them.
        if constexpr (decltype(check_limit)::value) {
          if (kDiskChunkHeadSize + record_bytes >= kMaxDiskBlobSize) return WalkEnd::kTooLarge;
        }
        if (!sink.Sector(track, sector, data_length, encoding)) return WalkEnd::kStopped;
        walk.record_bytes = record_bytes;
      }
      return std::nullopt;
    };
    // Checked sector by sector only where the track's sectors, all of the
    // largest size, could reach the limit: the check costs a load a few percent.
    const bool near_limit =
        kDiskChunkHeadSize + walk.record_bytes + track.sector_count * kLargestRecord >= kMaxDiskBlobSize;
    const std::optional<WalkEnd> end = near_limit ? walk_sectors(std::true_type{}) : walk_sectors(std::false_type{});
    if (end) return stop(*end);
  }
  return stop(WalkEnd::kEndOfData);
}

}  // namespace td0
