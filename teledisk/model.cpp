#include "teledisk/model.h"

#include <memory>

#include "stream/memory_stream.h"
#include "teledisk/crc16.h"
#include "teledisk/blob_reader.h"
#include "teledisk/walk.h"

namespace td0 {

namespace {

HeaderInfo DecodeHeader(std::span<const std::uint8_t, kImageHeaderSize> bytes) {
  HeaderInfo info;
  info.fields = ReadImageHeader(bytes);
  info.compression = !info.fields.compressed()                   ? Compression::kNone
                     : info.fields.version >= kFirstLzhufVersion ? Compression::kLzssHuffman
                                                                 : Compression::kLzw;
  info.check = {info.fields.check, Crc16(bytes.first(10))};
  return info;
}

// The walk's sink: every header into `out`, each check beside the one
// computed, every data block decoded and, when asked, kept.
class ModelSink {
 public:
  static constexpr bool kDecodesData = true;

  ModelSink(std::size_t body_size, bool keep_data, DiskImage& out)
      : out_(out), keep_data_(keep_data), buffer_(new std::uint8_t[kSectorBufferSize]) {
    // The buffer is left uninitialised: every sector overwrites what it uses.
    // Sectors take about as many bytes as they occupy in the body.
    if (keep_data_) out_.data.reserve(body_size);
  }

  void Comment(const CommentHeader& header, std::span<const std::uint8_t, kCommentHeaderSize> bytes,
               std::span<const std::uint8_t> text) {
    CommentInfo& c = out_.comment.emplace();
    c.fields = header;
    c.time = DecodeCommentTime(header);
    c.text.assign(text.begin(), text.end());
    c.cut_short = text.size() < header.length;
    c.lines = SplitCommentLines(text);
    // The check runs over the header from its length on, then the text.
    std::vector<std::uint8_t> covered(bytes.begin() + 2, bytes.end());
    covered.insert(covered.end(), text.begin(), text.end());
    c.check = {header.check, Crc16(covered)};
    if (!c.check.ok()) out_.mismatches.push_back({CheckMismatch::Place::kComment, 0, 0, c.check});
  }

  void Track(const TrackHeader& header, std::span<const std::uint8_t, kTrackHeaderSize> bytes, std::size_t offset) {
    TrackInfo& track = out_.tracks.emplace_back();
    track.sector_count = header.sector_count;
    track.cylinder = header.cylinder;
    track.side = header.side;
    track.offset = offset;
    track.check = {header.check, OneByteCheck(Crc16(bytes.first(3)))};
    if (!track.check.ok()) {
      out_.mismatches.push_back({CheckMismatch::Place::kTrack, out_.tracks.size() - 1, 0, track.check});
    }
    track.sectors.reserve(track.sector_count);
  }

  std::uint8_t* SectorBuffer(const TrackHeader&, const SectorHeader&) { return buffer_.get(); }

  bool Sector(const TrackHeader&, const SectorHeader& header, std::uint32_t data_length, std::uint8_t encoding) {
    TrackInfo& track = out_.tracks.back();
    SectorInfo sector;
    sector.id_cylinder = header.id_cylinder;
    sector.id_side = header.id_side;
    sector.id_sector = header.id_sector;
    sector.size_code = header.size_code;
    sector.flags = header.flags;
    sector.data_check = header.data_check;
    sector.has_data = data_length != 0;
    if (sector.has_data) {
      sector.encoding = encoding;
      sector.data_length = data_length;
      sector.check = {header.data_check, OneByteCheck(Crc16({buffer_.get(), data_length}))};
    }
    if (keep_data_) {
      sector.data_offset = out_.data.size();
      out_.data.insert(out_.data.end(), buffer_.get(), buffer_.get() + data_length);
    }
    track.sectors.push_back(sector);
    if (sector.has_data && !sector.check.ok()) {
      out_.mismatches.push_back(
          {CheckMismatch::Place::kSectorData, out_.tracks.size() - 1, track.sectors.size() - 1, sector.check});
    }
    return true;
  }

 private:
  DiskImage& out_;
  bool keep_data_;
  // Every block is decoded here first; only the sector's bytes are kept.
  std::unique_ptr<std::uint8_t[]> buffer_;
};

void Walk(std::span<const std::uint8_t> body, bool keep_data, DiskImage& out) {
  ModelSink sink(body.size(), keep_data, out);
  const WalkResult walk = WalkImageBody(body, out.header.fields.has_comment(), sink);
  out.error = WalkLoadError(walk);
  out.loads = out.error == LoadError::kNone;
  // Without its comment header the walk never reached the tracks.
  if (out.header.fields.has_comment() && !out.comment) return;
  out.end = walk.end;
  if (walk.end == WalkEnd::kMarker) out.trailing_bytes = body.size() - walk.stopped_at;
}

}  // namespace

int HeaderInfo::data_rate_kbps() const noexcept {
  switch (fields.data_rate & 0x03) {
    case 0:
      return 250;
    case 1:
      return 300;
    case 2:
      return 500;
    default:
      return 0;
  }
}

std::size_t DiskImage::sector_count() const noexcept {
  std::size_t n = 0;
  for (const auto& t : tracks) n += t.sectors.size();
  return n;
}

std::vector<std::string> SplitCommentLines(std::span<const std::uint8_t> text) {
  while (!text.empty() && text.back() == 0) text = text.first(text.size() - 1);
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  auto begin = text.begin();
  for (auto it = text.begin();; ++it) {
    if (it == text.end() || *it == 0) {
      lines.emplace_back(begin, it);
      if (it == text.end()) break;
      begin = it + 1;
    }
  }
  return lines;
}

CommentTime DecodeCommentTime(const CommentHeader& h) noexcept {
  return {1900 + h.year, h.month + 1, h.day, h.hour, h.minute, h.second};
}

DiskImage ReadDiskImage(std::span<const std::uint8_t> image, LzhufDecoder& decoder, DiskImageOptions options) {
  DiskImage out;
  out.image_size = image.size();
  // An image shorter than its header cannot carry a signature.
  if (image.size() < kImageHeaderSize) {
    out.error = LoadError::kSignature;
    return out;
  }
  out.header_read = true;
  out.header = DecodeHeader(image.first<kImageHeaderSize>());
  if (!out.header.check.ok()) out.mismatches.push_back({CheckMismatch::Place::kHeader, 0, 0, out.header.check});
  out.error = CheckImageHeader(image);
  if (out.error != LoadError::kNone) return out;

  MemoryStream expanded;
  const std::span<const std::uint8_t> body = ImageBody(image, decoder, expanded);
  if (out.header.compression != Compression::kNone) out.expanded_size = expanded.Data().size();
  Walk(body, options.keep_data, out);
  return out;
}

DiskImage ReadDiskImage(std::span<const std::uint8_t> image, DiskImageOptions options) {
  LzhufDecoder decoder;
  return ReadDiskImage(image, decoder, options);
}

}  // namespace td0
