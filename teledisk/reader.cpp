#include "teledisk/reader.h"

#include <algorithm>
#include <cstring>

#include "container/container.h"
#include "stream/byte_order.h"
#include "teledisk/lzw.h"

namespace td0 {

namespace {

// Writes the two-byte pattern `count` times from out[at], clipped to the buffer.
void FillPattern(std::span<std::uint8_t> out, std::size_t at, const std::uint8_t pattern[2],
                 std::size_t count) {
  if (at >= out.size()) return;
  const std::size_t end = std::min(out.size(), at + 2 * count);
  if (pattern[0] == pattern[1]) {
    std::memset(out.data() + at, pattern[0], end - at);
    return;
  }
  // Sixteen bytes at a time: most sectors are filled whole by one pattern.
  std::uint8_t block[16];
  for (std::size_t k = 0; k < sizeof block; ++k) block[k] = pattern[k & 1];
  std::size_t i = at;
  for (; i + sizeof block <= end; i += sizeof block) std::memcpy(out.data() + i, block, sizeof block);
  for (; i < end; ++i) out[i] = pattern[(i - at) & 1];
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

// The size of the records the walk will make, from the headers alone: each
// data block is passed over by its stored length. Only sizes the blob's first
// block; the walk itself decides, and the blob grows where this falls short.
std::size_t EstimateRecords(std::span<const std::uint8_t> body, bool has_comment) {
  std::size_t at = 0, records = 0;
  const auto left = [&](std::size_t n) { return body.size() >= at && body.size() - at >= n; };
  if (has_comment) {
    if (!left(kCommentHeaderSize)) return 0;
    at += kCommentHeaderSize + GetLe16(body.data() + at + 2);
  }
  while (left(kTrackHeaderSize) && body[at] != kEndMarker && body[at + 1] != kEndMarker) {
    const unsigned sectors = body[at];
    at += kTrackHeaderSize;
    for (unsigned s = 0; s < sectors; ++s) {
      if (!left(5)) return records;
      const std::uint8_t size_code = body[at + 3], flags = body[at + 4];
      at += 5;
      records += kSectorRecordHeadSize;
      if (!SectorHasData(size_code, flags)) continue;
      if (!left(4)) return records;
      records += SectorSize(size_code);
      // DataCheck, BlockLength; a repeated pattern's payload is always four bytes.
      const std::size_t before = at - 5;
      at += 3 + (body[at + 3] == 1 ? 5 : GetLe16(body.data() + at + 1));
      // Each header's place follows from the one before, a chain of cache
      // misses over a large image; sectors mostly repeat their size, so the
      // headers a few sectors on are fetched ahead.
      const std::size_t ahead = at + 8 * (at - before);
      if (ahead < body.size()) __builtin_prefetch(body.data() + ahead);
    }
  }
  return records;
}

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
      std::uint8_t copy[kSectorHeaderSize];
      const std::uint8_t* head = copy;
      const std::span<const std::uint8_t> rest = in.Remaining();
      if (rest.size() >= kSectorHeaderSize) {
        // The usual case, read where it lies.
        head = rest.data();
        in.SetPosition(in.Position() + kSectorHeaderSize);
      } else {
        if (in.Read(copy, 5) < 5) return WalkEnd::kCutShort;
        // The DataCheck byte follows every sector header; a missing one goes unnoticed.
        in.Read(copy + 5, 1);
      }
      const std::uint8_t size_code = head[3];
      record.id_cylinder = head[0];
      record.id_side = head[1];
      record.id_sector = head[2];
      record.size_code = RecordSizeCode(size_code);
      if (!SectorHasData(size_code, head[4])) {
        record.data_length = 0;
        if (!sink.Commit(record)) return WalkEnd::kStopped;
        continue;
      }
      std::uint8_t* slot = sink.SectorSlot();
      if (slot == nullptr) return WalkEnd::kStopped;
      const auto expected = static_cast<std::int32_t>(SectorSize(size_code));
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

namespace {

// Copies n bytes by 16-, 8-, 4-byte moves that may overlap. Runs are short
// and many: GCC makes a memcpy it cannot prove large into rep movsq, which is
// slow to start.
inline void CopyShort(std::uint8_t* out, const std::uint8_t* in, std::size_t n) {
  if (n >= 16) {
    for (std::size_t i = 0; i + 16 <= n; i += 16) std::memcpy(out + i, in + i, 16);
    std::memcpy(out + n - 16, in + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(out, in, 8);
    std::memcpy(out + n - 8, in + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(out, in, 4);
    std::memcpy(out + n - 4, in + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = in[i];
  }
}

// Reads a data block straight from the view's bytes, as the view's own Read
// and Skip would: missing bytes read as 0 and move nothing, a skip may pass
// the end. The view is set to where the block's reading ended.
class BlockReader {
 public:
  explicit BlockReader(MemoryView& in) : in_(in), bytes_(in.Remaining()) {}
  // Through the view itself rather than Stream::Skip, whose calls stay virtual.
  ~BlockReader() {
    const std::uint64_t from = in_.Position();
    in_.SetPosition(at_ > UINT64_MAX - from ? UINT64_MAX : from + at_);
  }
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  std::uint8_t U8() { return at_ < bytes_.size() ? bytes_[static_cast<std::size_t>(at_++)] : 0; }
  std::uint16_t Le16() {
    const std::uint8_t low = U8();
    return static_cast<std::uint16_t>(low | (U8() << 8));
  }
  // Copies n bytes to out, zeros where the data have run out.
  void Fill(std::uint8_t* out, std::size_t n) {
    const std::size_t got = Available(n);
    if (got != 0) std::memcpy(out, bytes_.data() + at_, got);
    if (got < n) std::memset(out + got, 0, n - got);
    at_ += got;
  }
  // Fill for a run of at most 255 bytes.
  void FillRun(std::uint8_t* out, std::uint8_t n) {
    const std::size_t got = Available(n);
    CopyShort(out, bytes_.data() + at_, got);
    if (got < n) std::memset(out + got, 0, n - got);
    at_ += got;
  }
  void Skip(std::size_t n) { at_ = n > UINT64_MAX - at_ ? UINT64_MAX : at_ + n; }

 private:
  // How many of the next n bytes the data still hold.
  std::size_t Available(std::size_t n) const {
    return at_ < bytes_.size() ? std::min<std::size_t>(n, bytes_.size() - static_cast<std::size_t>(at_)) : 0;
  }

  MemoryView& in_;
  std::span<const std::uint8_t> bytes_;
  std::uint64_t at_ = 0;
};

}  // namespace

std::int32_t DecodeDataBlock(MemoryView& view, std::span<std::uint8_t, kSectorBufferSize> buffer) {
  BlockReader in(view);
  const std::uint16_t block_length = in.Le16();
  const std::uint8_t encoding = in.U8();
  switch (encoding) {
    case 0: {
      const std::int32_t count = static_cast<std::int32_t>(block_length) - 1;
      if (count > 0) in.Fill(buffer.data(), static_cast<std::size_t>(count));
      return count;
    }
    case 1: {
      const std::uint16_t repeat = in.Le16();
      const std::uint8_t pattern[2] = {in.U8(), in.U8()};
      FillPattern(buffer, 0, pattern, repeat);
      return 2 * static_cast<std::int32_t>(repeat);
    }
    case 2: {
      // Runs are read in full even past the block's end, and at least one is read.
      std::int32_t remaining = static_cast<std::int32_t>(block_length) - 1;
      std::size_t written = 0;
      do {
        const std::uint8_t kind = in.U8();
        remaining -= 1;
        if (kind == 0) {
          const std::uint8_t count = in.U8();
          remaining -= 1 + count;
          if (written + count <= buffer.size()) {
            in.FillRun(buffer.data() + written, count);
          } else {
            in.Skip(count);  // past the buffer: counted, not stored
          }
          written += count;
        } else if (kind == 1) {
          const std::uint8_t count = in.U8();
          const std::uint8_t pattern[2] = {in.U8(), in.U8()};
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

LoadError CheckImageHeader(std::span<const std::uint8_t> image) noexcept {
  // An image shorter than its header cannot carry a signature.
  if (image.size() < kImageHeaderSize) return LoadError::kSignature;
  const bool plain = image[0] == 'T' && image[1] == 'D';
  const bool compressed = image[0] == 't' && image[1] == 'd';
  if (!plain && !compressed) return LoadError::kSignature;
  if (image[2] != 0) return LoadError::kVolumeSequence;
  if (image[4] < kMinVersion || image[4] > kMaxVersion) return LoadError::kVersion;
  return LoadError::kNone;
}

std::span<const std::uint8_t> ImageBody(std::span<const std::uint8_t> image, LzhufDecoder& decoder,
                                        MemoryStream& expanded) {
  MemoryView rest(image.subspan(kImageHeaderSize));
  if (image[0] == 'T') return rest.Remaining();
  // Both decoders stop at kMaxExpandedSize; the stream's block stops there too.
  expanded.LimitGrowth(kMaxExpandedSize);
  if (image[4] >= kFirstLzhufVersion) {
    decoder.ExpandCompressedImage(expanded, rest, static_cast<std::uint32_t>(rest.Size()));
  } else {
    ExpandLzwImage(expanded, rest);
  }
  return expanded.Data();
}

ReadResult ReadTeledisk(std::span<const std::uint8_t> image, LzhufDecoder& decoder,
                        Allocator allocator) {
  ReadResult result{ByteBuffer(allocator)};
  result.error = CheckImageHeader(image);
  if (result.error != LoadError::kNone) return result;

  MemoryStream expanded;
  MemoryView body(ImageBody(image, decoder, expanded));
  if (image[0] == 't') result.expanded_size = expanded.Data().size();

  RecordSink sink(allocator);
  const bool has_comment = (image[7] & kCommentFlag) != 0;
  // Room for every record the headers announce, and for the sector buffer
  // that follows the last one, so that the blob is allocated once; a few
  // crafted bytes may announce far more than they hold, so not beyond 64
  // bytes of records to a byte of image until the walk gets there.
  const std::size_t announced = EstimateRecords(body.Remaining(), has_comment);
  const std::size_t plausible = std::min(body.Remaining().size(), kMaxDiskBlobSize / 64) * 64;
  if (!sink.Start(std::min(announced, plausible) + kSectorBufferSize)) {
    result.error = LoadError::kOutOfMemory;
    return result;
  }
  const WalkEnd end = WalkBody(body, has_comment, sink);
  if (end == WalkEnd::kStopped) {
    result.error = sink.failure();
    return result;
  }
  if (end == WalkEnd::kBadBlock || sink.empty()) {
    result.error = end == WalkEnd::kMarker ? LoadError::kNoSectors : LoadError::kSuddenEnd;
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
