#include "formats/teledisk.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "teledisk/image_compression.h"
#include "teledisk/image_writer.h"

namespace td0::formats {

Confidence IdentifyTeledisk(std::span<const std::uint8_t> bytes) noexcept {
  if (bytes.size() < 2) return Confidence::kNone;
  const bool plain = bytes[0] == 'T' && bytes[1] == 'D';
  const bool compressed = bytes[0] == 't' && bytes[1] == 'd';
  return plain || compressed ? Confidence::kSignature : Confidence::kNone;
}

ReadResult ReadTeledisk(std::span<const std::uint8_t> bytes, const ReadOptions& options) {
  ReadResult r;
  const DiskImageOptions model_options{.keep_data = options.keep_data};
  std::vector<std::uint8_t>* owner = options.bytes_owner;
  if (owner != nullptr && options.keep_data && owner->data() == bytes.data() && owner->size() == bytes.size()) {
    LzhufDecoder own;
    r.disk = ReadDiskImageInPlace(*owner, options.decoder != nullptr ? *options.decoder : own, model_options);
  } else {
    r.disk = options.decoder != nullptr ? ReadDiskImage(bytes, *options.decoder, model_options)
                                        : ReadDiskImage(bytes, model_options);
  }
  // What was read before damage is the disk; a load refuses it, td0 salvages it.
  if (!r.disk.loads && !r.disk.salvage) {
    ReadFailure failure{static_cast<int>(r.disk.error), 0};
    if (r.disk.end) {
      failure.offset = r.disk.header.compression == Compression::kNone ? r.disk.image_size : r.disk.expanded_size;
      failure.track = r.disk.tracks.size();
    }
    r.failure = failure;
  }
  return r;
}

WriteResult WriteTeledisk(const DiskImage& disk, const WriteOptions& options) {
  WriteResult r;
  if (!disk.holds_data()) {
    r.error = WriteError::kDataNotKept;
    return r;
  }
  const ImageWriteOptions& teledisk = options.teledisk;
  const std::size_t comment_bytes = teledisk.comment == ImageWriteOptions::Comment::kReplace ? teledisk.comment_text.size()
                                    : teledisk.comment == ImageWriteOptions::Comment::kKeep && disk.comment
                                        ? disk.comment->text.size()
                                        : 0;
  if (comment_bytes > kMostCommentBytes) {
    r.error = WriteError::kCommentTooLong;
    return r;
  }
  // A track header on cylinder 255 reads as the end marker: such a track,
  // from another format, is left out rather than ending the image there.
  std::optional<DiskImage> held;
  for (std::size_t t = 0; t < disk.tracks.size(); ++t) {
    if (disk.tracks[t].cylinder != kEndMarker) continue;
    if (!held) held = disk;
    r.output.losses.push_back({Loss::kTrackPlace, t, kWholeTrack, static_cast<std::uint32_t>(disk.tracks[t].head())});
  }
  if (held) {
    std::erase_if(held->tracks, [](const TrackInfo& track) { return track.cylinder == kEndMarker; });
  }
  // Too large to compress even with the smallest blocks: refused before
  // any block is planned.
  if (options.compress && TelediskImageSizeAtLeast(held ? *held : disk, options.teledisk) > kMaxCompressiblePlainSize) {
    r.error = WriteError::kCompression;
    r.load_error = LoadError::kTooLarge;
    return r;
  }
  ImageWriteStats stats;
  // A copy made here dies with the call: nothing may be left in it. With
  // an encoder given, compression waits for the output to be written.
  const bool defer = options.compress && options.refer_to_disk && options.encoder != nullptr && !held;
  const bool refer = options.refer_to_disk && (!options.compress || defer) && !held;
  r.output.bytes = TelediskImageBytes(held ? *held : disk, options.teledisk, &stats,
                                      refer ? &r.output.inserts : nullptr);
  if (r.output.bytes.empty()) {
    r.error = WriteError::kTrackFull;
    return r;
  }
  r.output.tracks = stats.tracks;
  r.output.sectors = stats.sectors;
  if (defer) {
    // Refused now as compressing would refuse it.
    const LoadError refusal = CompressionRefusal(r.output.bytes, r.output.size());
    if (refusal != LoadError::kNone) {
      r.output.bytes.clear();
      r.output.inserts.clear();
      r.error = WriteError::kCompression;
      r.load_error = refusal;
      return r;
    }
    r.output.compress_with = options.encoder;
    return r;
  }
  if (options.compress) {
    // The plain bytes are compressed where they lie, not copied.
    std::unique_ptr<LzhufEncoder> own;
    if (options.encoder == nullptr) own = std::make_unique<LzhufEncoder>();
    CompressImageResult compressed =
        CompressTelediskImage(r.output.bytes, options.encoder != nullptr ? *options.encoder : *own);
    if (!compressed.ok()) {
      r.output.bytes.clear();
      r.error = WriteError::kCompression;
      r.load_error = compressed.error;
      return r;
    }
    r.output.bytes = std::move(compressed.image);
  }
  return r;
}

}  // namespace td0::formats
