/*
 * Reads a Teledisk image into an Inspection: header fields, comment, tracks, sectors with their
 * decoded bytes, and each check that differs from its computed value. InspectImage decodes the
 * header, lets CheckImageHeader decide whether to go on, obtains the body through ImageBody and
 * hands it to Walk. Walker then consumes the body strictly in order, comment first when the header
 * flags one, then tracks, each with its sectors. A wrong check is only recorded and never stops
 * the walk; a bad block, a missing byte or the size limit does. DescribeMismatch later turns the
 * recorded indices back into text, so it needs the same Inspection they were recorded in.
 */
#include "teledisk/image_info.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "container/container.h"
#include "stream/byte_order.h"
#include "stream/memory_stream.h"
#include "teledisk/crc16.h"
#include "teledisk/reader.h"

namespace td0 {

namespace {

// Runs before the signature has been judged, so the bytes are taken as they stand: anything but
// "td" counts as uncompressed. With "td", version 21 gives LZSS-Huffman and a version below
// kFirstLzhufVersion gives LZW.
HeaderInfo DecodeHeader(std::span<const std::uint8_t, kImageHeaderSize> h) {
  HeaderInfo info;
  std::copy(h.begin(), h.end(), info.bytes.begin());
  const bool compressed = h[0] == 't' && h[1] == 'd';
  info.version = h[4];
  info.compression = !compressed                     ? Compression::kNone
                     : h[4] >= kFirstLzhufVersion    ? Compression::kLzssHuffman
                                                     : Compression::kLzw;
  info.data_rate = h[5];
  info.drive_type = h[6];
  // The comment flag shares this byte with the stepping, so it is masked out here and reported
  // separately.
  info.stepping = static_cast<std::uint8_t>(h[7] & ~kCommentFlag);
  info.has_comment = (h[7] & kCommentFlag) != 0;
  info.dos_allocation = h[8] != 0;
  info.sides = h[9];
  info.check = {GetLe16(h.data() + 10), Crc16(h.first(10))};
  return info;
}

// The header checks of a load, in its order.
class Walker {
 public:
  Walker(MemoryView& body, Inspection& out)
      : body_(body), out_(out), buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kSectorBufferSize)) {
    // Sectors take about as many bytes as they occupy in the body.
    out_.data.reserve(body.Remaining().size());
  }

  // Returns false when the comment header itself is cut short.
  bool Comment() {
    std::uint8_t head[kCommentHeaderSize];
    if (body_.Read(head, sizeof head) < sizeof head) return false;
    CommentInfo& c = out_.comment.emplace();
    c.length = GetLe16(head + 2);
    c.time = DecodeCommentTime(head);
    const auto rest = body_.Remaining();
    const auto text = rest.first(std::min<std::size_t>(rest.size(), c.length));
    c.cut_short = text.size() < c.length;
    c.lines = SplitCommentLines(text);
    // The check runs over the header from its length on, then the text.
    std::vector<std::uint8_t> covered(head + 2, head + sizeof head);
    // The stored check cannot cover itself, so its two bytes are left out. When the text is cut
    // short, the check runs over what is there and will normally differ.
    covered.insert(covered.end(), text.begin(), text.end());
    c.check = {GetLe16(head), Crc16(covered)};
    if (!c.check.ok()) out_.mismatches.push_back({CheckMismatch::Place::kComment, 0, 0, c.check});
    body_.Skip(c.length);
    return true;
  }

  // Each pass takes one track header and its sectors. Running out of data exactly between tracks
  // gives kEndOfData; running out inside a header gives kCutShort.
  WalkEnd Tracks() {
    while (body_.Position() < body_.Size()) {
      const std::size_t at = static_cast<std::size_t>(body_.Position());
      std::uint8_t head[kTrackHeaderSize] = {};
      const std::size_t n = body_.Read(head, sizeof head);
      // Tested before the length, so a marker in the last few bytes, too few for a track header,
      // still ends the walk as kMarker.
      if (head[0] == kEndMarker || (n >= 2 && head[1] == kEndMarker)) {
        // Counted from after the header-sized read that found the marker, so bytes taken in by
        // that read are not included.
        out_.trailing_bytes = body_.Remaining().size();
        return WalkEnd::kMarker;
      }
      if (n < sizeof head) return WalkEnd::kCutShort;
      TrackInfo& track = out_.tracks.emplace_back();
      track.sector_count = head[0];
      track.cylinder = head[1];
      track.side = head[2];
      track.offset = at;
      track.check = {head[3], OneByteCheck(Crc16(std::span<const std::uint8_t>(head, 3)))};
      // Mismatches keep an index, as a pointer into the vector would dangle once it grows.
      const std::size_t track_index = out_.tracks.size() - 1;
      if (!track.check.ok()) {
        out_.mismatches.push_back({CheckMismatch::Place::kTrack, track_index, 0, track.check});
      }
      track.sectors.reserve(track.sector_count);
      for (unsigned s = 0; s < track.sector_count; ++s) {
        const WalkEnd end = Sector(track, track_index);
        // The track is already in the result, so a walk ending here keeps it with the sectors read
        // so far, possibly fewer than sector_count.
        if (end != WalkEnd::kNotWalked) return end;
      }
    }
    return WalkEnd::kEndOfData;
  }

 private:
  // One sector; kNotWalked to go on, or how the walk ends.
  WalkEnd Sector(TrackInfo& track, std::size_t track_index) {
    std::uint8_t head[kSectorHeaderSize] = {};
    if (body_.Read(head, 5) < 5) return WalkEnd::kCutShort;
    // The DataCheck byte follows every sector header; a missing one goes unnoticed.
    body_.Read(head + 5, 1);
    SectorInfo sector;
    sector.id_cylinder = head[0];
    sector.id_side = head[1];
    sector.id_sector = head[2];
    sector.size_code = head[3];
    sector.flags = head[4];
    sector.has_data = SectorHasData(head[3], head[4]);
    if (sector.has_data) {
      const auto block = body_.Remaining();
      // A peek at the encoding byte behind the two-byte block length, made before DecodeDataBlock
      // consumes the block.
      sector.encoding = block.size() > 2 ? block[2] : 0;
      const auto expected = static_cast<std::int32_t>(SectorSize(head[3]));
      // The block must decode to exactly the size its size code calls for; a shorter or longer
      // result ends the walk, and this sector is not recorded.
      if (DecodeDataBlock(body_, scratch_) != expected) return WalkEnd::kBadBlock;
      sector.data_length = static_cast<std::uint32_t>(expected);
      // The check covers the decoded bytes, not the packed block, and only the low byte is
      // compared: a CRC of 0x0FB3 is checked as 0xB3.
      sector.check = {head[5], OneByteCheck(Crc16(scratch_.first(sector.data_length)))};
    }
    // The same bound as a load's blob: record heads and data, and the terminator.
    blob_size_ += kSectorRecordHeadSize + sector.data_length;
    // Tested before the data is appended, so the sector that reaches the limit leaves no trace in
    // the result.
    if (blob_size_ >= kMaxDiskBlobSize) return WalkEnd::kTooLarge;
    sector.data_offset = out_.data.size();
    out_.data.insert(out_.data.end(), scratch_.begin(), scratch_.begin() + sector.data_length);
    track.sectors.push_back(sector);
    if (sector.has_data && !sector.check.ok()) {
      out_.mismatches.push_back(
          {CheckMismatch::Place::kSectorData, track_index, track.sectors.size() - 1, sector.check});
    }
    return WalkEnd::kNotWalked;
  }

  MemoryView& body_;
  Inspection& out_;
  // Every block is decoded here first; only the sector's bytes are kept.
  std::unique_ptr<std::uint8_t[]> buffer_;
  // Initialised from buffer_, which must therefore stay declared before it.
  std::span<std::uint8_t, kSectorBufferSize> scratch_{buffer_.get(), kSectorBufferSize};
  std::size_t blob_size_ = kDiskChunkHeadSize;
};

// Turns the way the walk ended into a verdict. A bad block or an oversized image is an error even
// when sectors were read before it.
void Walk(MemoryView& body, Inspection& out) {
  Walker walker(body, out);
  if (out.header.has_comment && !walker.Comment()) {
    out.error = LoadError::kSuddenEnd;
    return;
  }
  // A comment reaching past the end leaves nothing to walk.
  out.end = out.comment && out.comment->cut_short ? WalkEnd::kCutShort : walker.Tracks();
  const std::size_t sectors = out.sector_count();
  switch (out.end) {
    case WalkEnd::kBadBlock:
      out.error = LoadError::kSuddenEnd;
      break;
    case WalkEnd::kTooLarge:
      out.error = LoadError::kTooLarge;
      break;
    case WalkEnd::kMarker:
      out.loads = sectors > 0;
      if (!out.loads) out.error = LoadError::kNoSectors;
      break;
    // Cut short or out of data without a marker: one complete sector is enough to load, and only
    // an image with none is an error.
    default:
      out.loads = sectors > 0;
      if (!out.loads) out.error = LoadError::kSuddenEnd;
      break;
  }
}

std::string Hex(unsigned value, int digits) {
  // Room for "0x", four digits and the terminator, which suits the 16-bit values passed here.
  char text[8];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

}  // namespace

const char* CompressionName(Compression compression) noexcept {
  switch (compression) {
    case Compression::kNone:
      return "none";
    case Compression::kLzssHuffman:
      return "LZSS-Huffman";
    case Compression::kLzw:
      return "LZW";
  }
  return "none";
}

int HeaderInfo::data_rate_kbps() const noexcept {
  // Only the low two bits count, so 0x82 gives 500 just as 0x02 does; 3 has no rate and gives 0.
  switch (data_rate & 0x03) {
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

std::size_t Inspection::sector_count() const noexcept {
  std::size_t n = 0;
  for (const auto& t : tracks) n += t.sectors.size();
  return n;
}

// Zero bytes separate lines. Trailing ones are dropped, but inner empty lines stay: "A" 0 0 "B" 0
// gives "A", "" and "B", and text of zeros alone gives no lines.
std::vector<std::string> SplitCommentLines(std::span<const std::uint8_t> text) {
  while (!text.empty() && text.back() == 0) text = text.first(text.size() - 1);
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  auto begin = text.begin();
  for (auto it = text.begin();; ++it) {
    // The end is tested first, so the last line is stored without reading past the text.
    if (it == text.end() || *it == 0) {
      lines.emplace_back(begin, it);
      if (it == text.end()) break;
      begin = it + 1;
    }
  }
  return lines;
}

CommentTime DecodeCommentTime(std::span<const std::uint8_t, kCommentHeaderSize> h) noexcept {
  // Years count from 1900 and months from 0: bytes 95 and 0 become 1995 and month 1.
  return {1900 + h[4], h[5] + 1, h[6], h[7], h[8], h[9]};
}

Inspection InspectImage(std::span<const std::uint8_t> image, LzhufDecoder& decoder) {
  Inspection out;
  out.image_size = image.size();
  // An image shorter than its header cannot carry a signature.
  if (image.size() < kImageHeaderSize) {
    out.error = LoadError::kSignature;
    return out;
  }
  out.header_read = true;
  out.header = DecodeHeader(image.first<kImageHeaderSize>());
  // Recorded before the header is judged, so a refused image still shows its wrong check.
  if (!out.header.check.ok()) out.mismatches.push_back({CheckMismatch::Place::kHeader, 0, 0, out.header.check});
  out.error = CheckImageHeader(image);
  if (out.error != LoadError::kNone) return out;

  MemoryStream expanded;
  MemoryView body(ImageBody(image, decoder, expanded));
  if (out.header.compression != Compression::kNone) out.expanded_size = expanded.Data().size();
  Walk(body, out);
  return out;
}

Inspection InspectImage(std::span<const std::uint8_t> image) {
  LzhufDecoder decoder;
  return InspectImage(image, decoder);
}

std::string DescribeTrack(const TrackInfo& track) {
  return "cylinder " + std::to_string(track.cylinder) + " side " + std::to_string(track.head()) +
         (track.single_density() ? " (single density)" : "");
}

std::string DescribeMismatch(const Inspection& inspection, const CheckMismatch& m) {
  // Relies on the order of Place: kHeader and kComment, whose checks have two bytes, must not come
  // after the one-byte kinds, which print two digits.
  const std::string values = " stored " + Hex(m.check.stored, m.place <= CheckMismatch::Place::kComment ? 4 : 2) +
                             ", computed " +
                             Hex(m.check.computed, m.place <= CheckMismatch::Place::kComment ? 4 : 2);
  switch (m.place) {
    case CheckMismatch::Place::kHeader:
      return "image header: check" + values;
    case CheckMismatch::Place::kComment:
      return "comment: check" + values;
    case CheckMismatch::Place::kTrack:
      return DescribeTrack(inspection.tracks[m.track]) + ": track header check" + values;
    case CheckMismatch::Place::kSectorData: {
      const TrackInfo& track = inspection.tracks[m.track];
      const std::uint8_t id = track.sectors[m.sector].id_sector;
      std::string where = DescribeTrack(track) + " sector " + std::to_string(id);
      // Repeated IDs are told apart by their place in the track.
      const auto same = std::count_if(track.sectors.begin(), track.sectors.end(),
                                      [id](const SectorInfo& s) { return s.id_sector == id; });
      // The stored index counts from 0 and the text from 1, so index 4 reads "entry 5".
      if (same > 1) where += " (entry " + std::to_string(m.sector + 1) + " of the track)";
      return where + ": data check" + values;
    }
  }
  return {};
}

}  // namespace td0
