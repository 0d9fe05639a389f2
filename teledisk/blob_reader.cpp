#include "teledisk/blob_reader.h"

#include <algorithm>

#include "container/container.h"
#include "stream/byte_order.h"
#include "teledisk/lzw.h"
#include "teledisk/walk.h"

namespace td0 {

namespace {

// Builds the "DISK" chunk in place as the walk's sink: each data block is
// decoded straight into the slot after its record head, so sector bytes are
// written once. The walk keeps the chunk within kMaxDiskBlobSize.
class RecordSink {
 public:
  static constexpr bool kDecodesData = true;
  // The largest block the blob takes: the last record the limit lets in is
  // decoded into a full sector slot.
  static constexpr std::size_t kMaxBlock = kMaxDiskBlobSize + kSectorRecordHeadSize + kSectorBufferSize;

  explicit RecordSink(Allocator allocator) : bytes_(allocator) { bytes_.LimitGrowth(kMaxBlock); }

  bool Start(std::size_t expected) {
    if (!bytes_.Reserve(std::min(kDiskChunkHeadSize + expected + 1, kMaxBlock))) return false;
    bytes_.SetSize(kDiskChunkHeadSize);
    return true;
  }

  void Comment(const CommentHeader&, std::span<const std::uint8_t, kCommentHeaderSize>, std::span<const std::uint8_t>) {}
  void Track(const TrackHeader&, std::span<const std::uint8_t, kTrackHeaderSize>, std::size_t) {}

  // A sector buffer of the full 64 KiB right after the sector's record head,
  // which is written here, or null when out of memory.
  std::uint8_t* SectorBuffer(const TrackHeader& track, const SectorHeader& sector) {
    if (!bytes_.Reserve(bytes_.size() + kSectorRecordHeadSize + kSectorBufferSize)) return nullptr;
    PutHead(track, sector, static_cast<std::uint16_t>(SectorSize(sector.size_code)));
    return bytes_.data() + bytes_.size() + kSectorRecordHeadSize;
  }

  // Appends the sector's record: a head alone without data, else the head and
  // data already in the slot. False when memory runs out.
  bool Sector(const TrackHeader& track, const SectorHeader& sector, std::uint32_t data_length, std::uint8_t) {
    const std::size_t after = bytes_.size() + kSectorRecordHeadSize + data_length;
    if (data_length == 0) {
      if (!bytes_.Reserve(after)) return false;
      PutHead(track, sector, 0);
    }
    bytes_.SetSize(after);
    return true;
  }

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
  void PutHead(const TrackHeader& track, const SectorHeader& sector, std::uint16_t data_length) {
    PutSectorRecordHead(bytes_.data() + bytes_.size(),
                        {track.cylinder, track.side, sector.id_cylinder, sector.id_side, sector.id_sector,
                         RecordSizeCode(sector.size_code), data_length});
  }

  ByteBuffer bytes_;
};

// The walk over the headers alone, for the size of the records the load will
// make: each data block is passed over by its stored length. Only sizes the
// blob's first block; the load's own walk decides, and the blob grows where
// this falls short.
struct EstimatePass {
  static constexpr bool kDecodesData = false;
  void Comment(const CommentHeader&, std::span<const std::uint8_t, kCommentHeaderSize>, std::span<const std::uint8_t>) {}
  void Track(const TrackHeader&, std::span<const std::uint8_t, kTrackHeaderSize>, std::size_t) {}
  bool Sector(const TrackHeader&, const SectorHeader&, std::uint32_t, std::uint8_t) { return true; }
};

std::size_t EstimateRecords(std::span<const std::uint8_t> body, bool has_comment) {
  EstimatePass pass;
  return WalkImageBody(body, has_comment, pass).record_bytes;
}

}  // namespace

LoadError CheckImageHeader(std::span<const std::uint8_t> image) noexcept {
  // An image shorter than its header cannot carry a signature.
  if (image.size() < kImageHeaderSize) return LoadError::kSignature;
  const ImageHeader header = ReadImageHeader(image.first<kImageHeaderSize>());
  const bool plain = header.signature[0] == 'T' && header.signature[1] == 'D';
  if (!plain && !header.compressed()) return LoadError::kSignature;
  if (header.volume_sequence != 0) return LoadError::kVolumeSequence;
  if (header.version < kMinVersion || header.version > kMaxVersion) return LoadError::kVersion;
  return LoadError::kNone;
}

std::span<const std::uint8_t> ImageBody(std::span<const std::uint8_t> image, LzhufDecoder& decoder,
                                        MemoryStream& expanded, std::size_t limit) {
  const ImageHeader header = ReadImageHeader(image.first<kImageHeaderSize>());
  MemoryView rest(image.subspan(kImageHeaderSize));
  if (!header.compressed()) return rest.Remaining();
  // Both decoders stop at the limit; the stream's block stops there too.
  expanded.LimitGrowth(limit);
  if (header.version >= kFirstLzhufVersion) {
    decoder.ExpandCompressedImage(expanded, rest, static_cast<std::uint32_t>(rest.Size()), limit);
  } else {
    ExpandLzwImage(expanded, rest, limit);
  }
  return expanded.Data();
}

ReadResult ReadTeledisk(std::span<const std::uint8_t> image, LzhufDecoder& decoder,
                        Allocator allocator) {
  ReadResult result{ByteBuffer(allocator)};
  result.error = CheckImageHeader(image);
  if (result.error != LoadError::kNone) return result;

  const ImageHeader header = ReadImageHeader(image.first<kImageHeaderSize>());
  MemoryStream expanded;
  const std::span<const std::uint8_t> body = ImageBody(image, decoder, expanded);
  if (header.compressed()) result.expanded_size = expanded.Data().size();

  RecordSink sink(allocator);
  const bool has_comment = header.has_comment();
  // Room for every record the headers announce, and for the sector buffer
  // that follows the last one, so that the blob is allocated once; a few
  // crafted bytes may announce far more than they hold, so not beyond 64
  // bytes of records to a byte of image until the walk gets there.
  const std::size_t announced = EstimateRecords(body, has_comment);
  const std::size_t plausible = std::min(body.size(), kMaxDiskBlobSize / 64) * 64;
  if (!sink.Start(std::min(announced, plausible) + kSectorBufferSize)) {
    result.error = LoadError::kOutOfMemory;
    return result;
  }
  result.error = WalkLoadError(WalkImageBody(body, has_comment, sink));
  if (result.error != LoadError::kNone) return result;
  if (!sink.Finish(result.blob)) result.error = LoadError::kOutOfMemory;
  return result;
}

ReadResult ReadTeledisk(std::span<const std::uint8_t> image) {
  LzhufDecoder decoder;
  return ReadTeledisk(image, decoder, DefaultAllocator());
}

}  // namespace td0
