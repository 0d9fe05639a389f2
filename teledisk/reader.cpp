#include "teledisk/reader.h"

#include <algorithm>
#include <cstring>

#include "plugin/container.h"
#include "stream/byte_order.h"
#include "teledisk/lzw.h"

namespace td0 {

namespace {

// Missing bytes of the fields inside a data block read as 0.
std::uint8_t ReadU8(MemoryView& in) {
  std::uint8_t b = 0;
  in.Read(&b, 1);
  return b;
}

std::uint16_t ReadLe16(MemoryView& in) {
  std::uint8_t b[2] = {0, 0};
  in.Read(b, 2);
  return GetLe16(b);
}

// Copies n bytes to out, zeros where the input has run out.
void ReadFill(MemoryView& in, std::uint8_t* out, std::size_t n) {
  const std::size_t got = in.Read(out, n);
  std::memset(out + got, 0, n - got);
}

// Writes the two-byte pattern `count` times from out[at], clipped to the buffer.
void FillPattern(std::span<std::uint8_t> out, std::size_t at, const std::uint8_t pattern[2],
                 std::size_t count) {
  if (at >= out.size()) return;
  const std::size_t end = std::min(out.size(), at + 2 * count);
  if (pattern[0] == pattern[1]) {
    std::memset(out.data() + at, pattern[0], end - at);
    return;
  }
  std::size_t i = at;
  for (; i + 1 < end; i += 2) {
    out[i] = pattern[0];
    out[i + 1] = pattern[1];
  }
  if (i < end) out[i] = pattern[0];
}

// Builds the "DISK" chunk in place: each data block is decoded straight into
// the slot after its record head, so sector bytes are written once.
class RecordSink {
 public:
  // The largest block the blob takes: the last record the limit lets in is
  // committed from a full sector slot.
  static constexpr std::size_t kMaxBlock = kMaxDiskBlobSize + kSectorRecordHeadSize + kSectorBufferSize;

  explicit RecordSink(Allocator allocator) : bytes_(allocator) { bytes_.LimitGrowth(kMaxBlock); }

  bool Start(std::size_t expected) {
    if (!bytes_.Reserve(std::min(kDiskChunkHeadSize + expected + 1, kMaxBlock))) return false;
    bytes_.SetSize(kDiskChunkHeadSize);
    return true;
  }

  // A sector buffer of the full 64 KiB right after the next record head, or
  // null when out of memory.
  std::uint8_t* SectorSlot() {
    if (!bytes_.Reserve(bytes_.size() + kSectorRecordHeadSize + kSectorBufferSize)) {
      failure_ = LoadError::kOutOfMemory;
      return nullptr;
    }
    return bytes_.data() + bytes_.size() + kSectorRecordHeadSize;
  }

  // Appends the record whose data_length bytes already stand in the slot;
  // false when the blob would outgrow its limit or memory runs out.
  bool Commit(const SectorRecord& record) {
    const std::size_t after = bytes_.size() + kSectorRecordHeadSize + record.data_length;
    // The terminator must still fit.
    if (after >= kMaxDiskBlobSize) {
      failure_ = LoadError::kTooLarge;
      return false;
    }
    if (!bytes_.Reserve(after)) {
      failure_ = LoadError::kOutOfMemory;
      return false;
    }
    PutSectorRecordHead(bytes_.data() + bytes_.size(), record);
    bytes_.SetSize(bytes_.size() + kSectorRecordHeadSize + record.data_length);
    ++count_;
    return true;
  }

  bool empty() const { return count_ == 0; }
  LoadError failure() const { return failure_; }

  // Frames the records as the one "DISK" chunk of a blob.
  bool Finish(ByteBuffer& blob) {
    if (!bytes_.Reserve(bytes_.size() + 1)) return false;
    bytes_.SetSize(bytes_.size() + 1);
    std::uint8_t* p = bytes_.data();
    p[bytes_.size() - 1] = kRecordTerminator;
    std::copy(kDiskTag.begin(), kDiskTag.end(), p);
    PutLe32(p + 4, static_cast<std::uint32_t>(bytes_.size() - kDiskChunkHeadSize));
    std::copy(kDiskPrefix.begin(), kDiskPrefix.end(), p + kChunkHeadSize);
    blob = std::move(bytes_);
    return true;
  }

 private:
  ByteBuffer bytes_;
  std::size_t count_ = 0;
  LoadError failure_ = LoadError::kOutOfMemory;
};

enum class WalkEnd {
  kMarker,    // an end marker: nothing pending
  kCutShort,  // the data ran out or a header was cut short: the records stand
  kBadBlock,  // a data block did not yield its sector: the load fails
  kStopped,   // the blob could not grow: RecordSink::failure() says why
};

// Walks the comment and the tracks of the (expanded) body into `sink`.
WalkEnd WalkBody(MemoryView& in, bool has_comment, RecordSink& sink) {
  if (has_comment) {
    std::uint8_t comment[kCommentHeaderSize];
    if (in.Read(comment, sizeof comment) < sizeof comment) return WalkEnd::kCutShort;
    // A length reaching past the end leaves nothing to walk.
    in.Skip(GetLe16(comment + 2));
  }

  while (in.Position() < in.Size()) {
    std::uint8_t track[kTrackHeaderSize];
    const std::size_t n = in.Read(track, sizeof track);
    // Teledisk ends an image with a SectorCount of FF; a Cylinder of FF is taken too.
    if (track[0] == kEndMarker || (n >= 2 && track[1] == kEndMarker)) return WalkEnd::kMarker;
    // A track header cut short ends the walk; the records so far stand.
    if (n < sizeof track) break;

    SectorRecord record;
    record.cylinder = track[1];
    record.side = track[2];
    for (unsigned s = 0; s < track[0]; ++s) {
      std::uint8_t head[kSectorHeaderSize];
      if (in.Read(head, 5) < 5) return WalkEnd::kCutShort;
      // The DataCheck byte follows every sector header; a missing one goes unnoticed.
      in.Read(head + 5, 1);
      const std::uint8_t size_code = head[3];
      record.id_cylinder = head[0];
      record.id_side = head[1];
      record.id_sector = head[2];
      record.size_code = std::min<std::uint8_t>(size_code, 4);
      if (!SectorHasData(size_code, head[4])) {
        record.data_length = 0;
        if (!sink.Commit(record)) return WalkEnd::kStopped;
        continue;
      }
      std::uint8_t* slot = sink.SectorSlot();
      if (slot == nullptr) return WalkEnd::kStopped;
      const std::int32_t expected = 128 << size_code;
      if (DecodeDataBlock(in, std::span<std::uint8_t, kSectorBufferSize>(slot, kSectorBufferSize)) != expected) {
        return WalkEnd::kBadBlock;
      }
      record.data_length = static_cast<std::uint16_t>(expected);
      if (!sink.Commit(record)) return WalkEnd::kStopped;
    }
  }
  return WalkEnd::kCutShort;
}

}  // namespace

std::int32_t DecodeDataBlock(MemoryView& in, std::span<std::uint8_t, kSectorBufferSize> buffer) {
  const std::uint16_t block_length = ReadLe16(in);
  const std::uint8_t encoding = ReadU8(in);
  switch (encoding) {
    case 0: {
      const std::int32_t count = static_cast<std::int32_t>(block_length) - 1;
      if (count > 0) ReadFill(in, buffer.data(), static_cast<std::size_t>(count));
      return count;
    }
    case 1: {
      const std::uint16_t repeat = ReadLe16(in);
      std::uint8_t pattern[2] = {0, 0};
      in.Read(pattern, 2);
      FillPattern(buffer, 0, pattern, repeat);
      return 2 * static_cast<std::int32_t>(repeat);
    }
    case 2: {
      // Runs are read in full even past the block's end, and at least one is read.
      std::int32_t remaining = static_cast<std::int32_t>(block_length) - 1;
      std::size_t written = 0;
      do {
        const std::uint8_t kind = ReadU8(in);
        remaining -= 1;
        if (kind == 0) {
          const std::uint8_t count = ReadU8(in);
          remaining -= 1 + count;
          if (written + count <= buffer.size()) {
            ReadFill(in, buffer.data() + written, count);
          } else {
            in.Skip(count);  // past the buffer: counted, not stored
          }
          written += count;
        } else if (kind == 1) {
          const std::uint8_t count = ReadU8(in);
          std::uint8_t pattern[2] = {0, 0};
          in.Read(pattern, 2);
          remaining -= 3;
          FillPattern(buffer, written, pattern, count);
          written += 2u * count;
        }
      } while (remaining > 0);
      return static_cast<std::int32_t>(written);
    }
    default:
      return -1;
  }
}

ReadResult ReadTeledisk(std::span<const std::uint8_t> image, LzhufDecoder& decoder,
                        Allocator allocator) {
  ReadResult result{ByteBuffer(allocator)};
  MemoryView view(image);
  std::uint8_t header[kImageHeaderSize];
  // An image shorter than its header cannot carry a signature.
  if (view.Read(header, sizeof header) < sizeof header) {
    result.error = LoadError::kSignature;
    return result;
  }
  const bool compressed = header[0] == 't' && header[1] == 'd';
  if (!compressed && !(header[0] == 'T' && header[1] == 'D')) {
    result.error = LoadError::kSignature;
    return result;
  }
  if (header[2] != 0) {
    result.error = LoadError::kVolumeSequence;
    return result;
  }
  const std::uint8_t version = header[4];
  if (version < kMinVersion || version > kMaxVersion) {
    result.error = LoadError::kVersion;
    return result;
  }

  MemoryStream expanded;
  // Both decoders stop at kMaxExpandedSize; the stream's block stops there too.
  expanded.LimitGrowth(kMaxExpandedSize);
  MemoryView body = view;
  if (compressed) {
    if (version >= kFirstLzhufVersion) {
      decoder.ExpandCompressedImage(expanded, view,
                                    static_cast<std::uint32_t>(view.Size() - view.Position()));
    } else {
      ExpandLzwImage(expanded, view);
    }
    result.expanded_size = expanded.Data().size();
    body = MemoryView(expanded.Data());
  }

  RecordSink sink(allocator);
  // Raw sectors take about as many bytes as they occupy in the image.
  if (!sink.Start(body.Remaining().size())) {
    result.error = LoadError::kOutOfMemory;
    return result;
  }
  const WalkEnd end = WalkBody(body, (header[7] & kCommentFlag) != 0, sink);
  if (end == WalkEnd::kStopped) {
    result.error = sink.failure();
    return result;
  }
  if (end == WalkEnd::kBadBlock || sink.empty()) {
    result.error = end == WalkEnd::kMarker ? LoadError::kNone : LoadError::kSuddenEnd;
    return result;
  }
  if (!sink.Finish(result.blob)) result.error = LoadError::kOutOfMemory;
  return result;
}

ReadResult ReadTeledisk(std::span<const std::uint8_t> image) {
  LzhufDecoder decoder;
  return ReadTeledisk(image, decoder, DefaultAllocator());
}

}  // namespace td0
