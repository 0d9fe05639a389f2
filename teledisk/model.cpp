#include "teledisk/model.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "stream/byte_order.h"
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
    // Sectors take about as many bytes as they occupy in the body, and no
    // more than a load keeps.
    if (keep_data_) out_.data.reserve(std::min(body_size, kMaxDiskBlobSize));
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
    // Past the cap the walk goes on for the load's verdict, holding nothing.
    if (full_ || out_.tracks.size() == kMaxTracks) {
      if (!full_) out_.tracks_past_limit = offset;
      full_ = true;
      return;
    }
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

  std::uint8_t* SectorBuffer(const TrackHeader&, const SectorHeader& header) {
    // Kept for a block that turns out bad: the walk hands no sector over then.
    decoding_ = header;
    return buffer_.get();
  }

  void BlockAt(std::size_t at) { block_at_ = at; }

  void DamagedBlock(std::size_t at, std::uint32_t kept, bool cut_short) { damaged_ = DamagedData{at, kept, cut_short}; }

  bool Sector(const TrackHeader&, const SectorHeader& header, std::uint32_t data_length, std::uint8_t encoding) {
    if (full_) return true;
    TrackInfo& track = out_.tracks.back();
    // Of a block cut short, the bytes past the data are zeros, whatever the block called for.
    const bool partial = damaged_ && data_length != 0;
    if (partial) std::fill(buffer_.get() + damaged_->kept, buffer_.get() + data_length, std::uint8_t{0});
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
      sector.partial = partial;
      sector.data_read = partial ? damaged_->kept : data_length;
      sector.check = {header.data_check, OneByteCheck(Crc16({buffer_.get(), data_length}))};
    }
    if (keep_data_ && InSource(sector)) {
      sector.in_source = true;
      sector.data_offset = static_cast<std::size_t>(body_ - source_) + block_at_ + 3;
    } else if (keep_data_) {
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

  // A block that did not yield its sector ends the walk without the sector:
  // it is kept here as far as the block went, marked partial.
  void KeepBadBlock(WalkEnd end) {
    if (end != WalkEnd::kBadBlock || !damaged_ || out_.tracks.empty()) return;
    const std::uint32_t length = static_cast<std::uint32_t>(SectorSize(decoding_.size_code));
    Sector({}, decoding_, length, 0);
    // The Encoding byte, as far as the data hold it.
    const std::size_t at = damaged_->at + 2;
    out_.tracks.back().sectors.back().encoding = at < body_size_ ? body_[at] : 0;
  }

  // Where a block went bad or the data ran out inside one, and how much of it was read.
  struct DamagedData {
    std::size_t at;
    std::uint32_t kept;
    bool cut_short;
  };
  const std::optional<DamagedData>& damaged() const { return damaged_; }

  // `source`, when not null, holds the body from body.data() on and lives
  // as long as the model: raw blocks' data are left there.
  void SetBody(std::span<const std::uint8_t> body, const std::uint8_t* source) {
    body_ = body.data();
    body_size_ = body.size();
    source_ = source;
  }

 private:
  DiskImage& out_;
  bool keep_data_;
  bool full_ = false;  // kMaxTracks tracks held
  // Every block is decoded here first; only the sector's bytes are kept.
  std::unique_ptr<std::uint8_t[]> buffer_;
  SectorHeader decoding_{};
  std::optional<DamagedData> damaged_;
  const std::uint8_t* body_ = nullptr;
  std::size_t body_size_ = 0;
  const std::uint8_t* source_ = nullptr;
  std::size_t block_at_ = 0;  // of the block last decoded, in the body

  // A whole raw block: its data are the body's bytes after its 3-byte head.
  bool InSource(const SectorInfo& sector) const noexcept {
    if (source_ == nullptr || !sector.has_data || sector.partial || sector.encoding != 0) return false;
    const std::size_t length = sector.data_length;
    return block_at_ <= body_size_ && body_size_ - block_at_ >= 3 + length &&
           GetLe16(body_ + block_at_) == length + 1;
  }
};

// Where the walk met damage, for a walk that did not end at a marker or
// between two tracks with nothing partial. `body_at` is the body's first
// byte in the (expanded) image.
// A block that went bad within the data is the place; else the data's end.
std::optional<Salvage> SalvagePlace(const DiskImage& disk, const WalkResult& walk, std::size_t body_size,
                                    std::optional<std::size_t> bad_at, bool damaged, std::size_t body_at) {
  const bool cut_comment = disk.comment ? disk.comment->cut_short : disk.header.fields.has_comment();
  const bool walked = disk.end.has_value();
  // Data that end between tracks before any sector are cut short too: a load refuses them.
  const bool empty_end = walk.end == WalkEnd::kEndOfData && !walk.any_sector();
  if (walked && !damaged && !empty_end && walk.end != WalkEnd::kCutShort && walk.end != WalkEnd::kBadBlock) {
    return std::nullopt;
  }
  if (!walked && !cut_comment) return std::nullopt;
  Salvage s;
  s.in_expansion = disk.header.compression != Compression::kNone;
  s.cause = bad_at ? Salvage::Cause::kBadRecord : Salvage::Cause::kCutShort;
  s.offset = body_at + (bad_at ? *bad_at : body_size);
  s.bytes_after = bad_at ? body_size - *bad_at : 0;
  if (!walked || (disk.comment && disk.comment->cut_short)) {
    s.record = Salvage::Record::kComment;
    return s;
  }
  if (disk.tracks.empty()) {
    s.record = Salvage::Record::kTrackHeader;
    s.track = 0;
    return s;
  }
  const TrackInfo& last = disk.tracks.back();
  const bool partial = !last.sectors.empty() && last.sectors.back().partial;
  if (!partial && last.sectors.size() >= last.sector_count) {
    // Every sector of the last track read: the next track header was cut.
    s.record = Salvage::Record::kTrackHeader;
    s.track = disk.tracks.size();
    return s;
  }
  s.track = disk.tracks.size() - 1;
  s.record = partial ? Salvage::Record::kSectorData : Salvage::Record::kSectorHeader;
  s.sector = partial ? last.sectors.size() - 1 : last.sectors.size();
  s.sectors_lost = last.sector_count - last.sectors.size();
  return s;
}

void Walk(std::span<const std::uint8_t> body, bool keep_data, DiskImage& out, const std::uint8_t* source = nullptr) {
  // Data left in the source take no room in data.
  ModelSink sink(source != nullptr ? 0 : body.size(), keep_data, out);
  sink.SetBody(body, source);
  const WalkResult walk = WalkImageBody(body, out.header.fields.has_comment(), sink);
  out.error = WalkLoadError(walk);
  out.loads = out.error == LoadError::kNone;
  // Without its comment header the walk never reached the tracks.
  if (!out.header.fields.has_comment() || out.comment) {
    out.end = walk.end;
    if (walk.end == WalkEnd::kMarker) out.trailing_bytes = body.size() - walk.stopped_at;
    sink.KeepBadBlock(walk.end);
  }
  const auto& damaged = sink.damaged();
  const bool bad = damaged && !damaged->cut_short && walk.end == WalkEnd::kBadBlock;
  out.salvage = SalvagePlace(out, walk, body.size(), bad ? std::optional<std::size_t>(damaged->at) : std::nullopt,
                             damaged.has_value(), kImageHeaderSize);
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

bool DiskImage::holds_data() const noexcept {
  for (const TrackInfo& track : tracks) {
    for (const SectorInfo& sector : track.sectors) {
      if (sector.has_data && Data(sector).size() != sector.data_length) return false;
    }
  }
  return true;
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

namespace {

// `owner`, when not null, holds `image` and is taken over (ReadDiskImageInPlace).
DiskImage Read(std::span<const std::uint8_t> image, LzhufDecoder& decoder, DiskImageOptions options,
               std::vector<std::uint8_t>* owner) {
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
  // Expanded a longest string past the bound, to tell a body that holds more
  // from one that ends there; only the bound's bytes are walked.
  std::span<const std::uint8_t> body = ImageBody(image, decoder, expanded, kMaxExpandedSize + kLongestExpansion);
  if (out.header.compression != Compression::kNone && body.size() > kMaxExpandedSize) {
    out.expansion_past_limit = true;
    body = body.first(kMaxExpandedSize);
  }
  if (out.header.compression != Compression::kNone) out.expanded_size = body.size();
  const std::uint8_t* source = nullptr;
  if (owner != nullptr && options.keep_data) {
    // A vector moved keeps its block: `body` still points into it.
    if (out.header.compression == Compression::kNone) {
      out.source = std::move(*owner);
    } else {
      out.source = expanded.Take();
      std::vector<std::uint8_t>().swap(*owner);
    }
    source = out.source.data();
  }
  Walk(body, options.keep_data, out, source);
  return out;
}

}  // namespace

DiskImage ReadDiskImage(std::span<const std::uint8_t> image, LzhufDecoder& decoder, DiskImageOptions options) {
  return Read(image, decoder, options, nullptr);
}

DiskImage ReadDiskImageInPlace(std::vector<std::uint8_t>& image, LzhufDecoder& decoder, DiskImageOptions options) {
  DiskImage out = Read(image, decoder, options, &image);
  // Not kept, or refused before the walk: the bytes are let go all the same.
  std::vector<std::uint8_t>().swap(image);
  return out;
}

std::size_t DiskImage::data_size() const noexcept {
  std::size_t n = data.size();
  for (const auto& t : tracks) {
    for (const auto& s : t.sectors) n += s.in_source ? s.data_length : 0;
  }
  return n;
}

DiskImage ReadDiskImage(std::span<const std::uint8_t> image, DiskImageOptions options) {
  LzhufDecoder decoder;
  return ReadDiskImage(image, decoder, options);
}

}  // namespace td0
