#include "teledisk/image_writer.h"

#include "stream/byte_order.h"
#include "teledisk/block_encoder.h"
#include "teledisk/crc16.h"
#include "teledisk/records.h"

namespace td0 {


std::size_t TelediskImageSizeAtLeast(const DiskImage& disk, const ImageWriteOptions& options) {
  std::size_t size = kImageHeaderSize + kTrackHeaderSize;
  if (options.comment == ImageWriteOptions::Comment::kReplace) {
    size += kCommentHeaderSize + options.comment_text.size();
  } else if (options.comment == ImageWriteOptions::Comment::kKeep && disk.comment) {
    size += kCommentHeaderSize + disk.comment->text.size();
  }
  for (const TrackInfo& track : disk.tracks) {
    size += kTrackHeaderSize + kSectorHeaderSize * track.sectors.size();
    for (const SectorInfo& sector : track.sectors) {
      if (sector.has_data) size += DataBlockSizeAtLeast(disk.Data(sector), options.raw_blocks);
    }
  }
  return size;
}

std::vector<std::uint8_t> TelediskImageBytes(const DiskImage& disk, const ImageWriteOptions& options,
                                             ImageWriteStats* stats, std::vector<DataInsert>* inserts) {
  if (inserts != nullptr) inserts->clear();
  // A model read without its data cannot be written back.
  if (!disk.header_read || !disk.holds_data()) return {};
  std::vector<std::uint8_t> text;
  CommentHeader comment_header;
  bool comment = false;
  if (options.comment == ImageWriteOptions::Comment::kReplace) {
    text = options.comment_text;
    const auto& t = options.comment_time;
    comment_header = {0, 0, t[0], t[1], t[2], t[3], t[4], t[5]};
    comment = true;
  } else if (options.comment == ImageWriteOptions::Comment::kKeep && disk.comment) {
    // Of a comment cut short, the text the data held.
    text = disk.comment->text;
    comment_header = disk.comment->fields;
    comment = true;
  }
  if (text.size() > kMostCommentBytes) return {};

  std::vector<std::uint8_t> out;
  // Raw data left in the disk take no room here.
  const std::size_t sectors = disk.sector_count();
  out.reserve(kImageHeaderSize + (inserts != nullptr ? 0 : disk.data_size()) + 64 * sectors + text.size() + 64);
  std::size_t inserted = 0;
  ImageHeader header = disk.header.fields;
  header.signature = {'T', 'D'};
  header.volume_sequence = 0;
  header.stepping = static_cast<std::uint8_t>(disk.header.stepping() | (comment ? kCommentFlag : 0));
  std::uint8_t head[kImageHeaderSize];
  PutImageHeader(head, header);
  PutLe16(head + 10, Crc16(head, 10));
  // A check that failed stays as stored where the bytes it covers are written as they were.
  const bool header_as_read = disk.header.fields.signature == header.signature &&
                              disk.header.fields.volume_sequence == 0 && disk.header.fields.stepping == header.stepping;
  if (!disk.header.check.ok() && header_as_read) PutLe16(head + 10, disk.header.check.stored);
  out.insert(out.end(), head, head + kImageHeaderSize);

  if (comment) {
    comment_header.length = static_cast<std::uint16_t>(text.size());
    std::uint8_t bytes[kCommentHeaderSize];
    PutCommentHeader(bytes, comment_header);
    // The check covers the header from its length on, then the text.
    std::vector<std::uint8_t> covered(bytes + 2, bytes + kCommentHeaderSize);
    covered.insert(covered.end(), text.begin(), text.end());
    PutLe16(bytes, Crc16(covered));
    const bool as_read = options.comment == ImageWriteOptions::Comment::kKeep && !disk.comment->cut_short;
    if (as_read && !disk.comment->check.ok()) PutLe16(bytes, disk.comment->check.stored);
    out.insert(out.end(), bytes, bytes + kCommentHeaderSize);
    out.insert(out.end(), text.begin(), text.end());
  }

  ImageWriteStats counted;
  std::vector<std::uint32_t> scratch;
  for (const TrackInfo& track : disk.tracks) {
    // SectorCount FF would read as the end marker.
    if (track.sectors.size() >= kEndMarker) return {};
    std::uint8_t track_head[kTrackHeaderSize];
    PutTrackHeader(track_head, {static_cast<std::uint8_t>(track.sectors.size()), track.cylinder, track.side, 0});
    track_head[3] = OneByteCheck(Crc16(track_head, 3));
    if (!track.check.ok() && track.sectors.size() == track.sector_count) {
      track_head[3] = static_cast<std::uint8_t>(track.check.stored);
    }
    out.insert(out.end(), track_head, track_head + kTrackHeaderSize);
    ++counted.tracks;
    for (const SectorInfo& sector : track.sectors) {
      ++counted.sectors;
      const std::span<const std::uint8_t> data = disk.Data(sector);
      // Without data there is nothing to check: the byte stays as stored.
      // A stored check that failed stays as stored, so the copy fails it too.
      const bool sound = sector.has_data && sector.check.ok();
      const std::uint8_t check = sound ? OneByteCheck(Crc16(data)) : sector.data_check;
      // A sector read in part is a data CRC error: its stored check might match the zeros.
      const auto flags = static_cast<std::uint8_t>(sector.flags | (sector.partial ? kFlagCrcError : 0));
      std::uint8_t lead[kSectorHeaderSize];
      PutSectorHeader(lead, {sector.id_cylinder, sector.id_side, sector.id_sector, sector.size_code, flags, check});
      out.insert(out.end(), lead, lead + kSectorHeaderSize);
      if (!sector.has_data) continue;
      const BlockEncoding encoding = EncodeDataBlock(data, options.raw_blocks, out, scratch);
      ++counted.blocks[static_cast<std::size_t>(encoding)];
      if (inserts != nullptr && encoding == BlockEncoding::kRaw) {
        // The block's head stays; its data are the disk's own.
        out.resize(out.size() - data.size());
        inserts->push_back({out.size(), data});
        inserted += data.size();
      }
    }
  }
  std::uint8_t end[kTrackHeaderSize];
  PutTrackHeader(end, {kEndMarker, 0, 0, 0});
  out.insert(out.end(), end, end + kTrackHeaderSize);
  counted.bytes = out.size() + inserted;
  if (stats != nullptr) *stats = counted;
  return out;
}

bool WriteTelediskImage(const DiskImage& disk, const ImageWriteOptions& options, Stream& output,
                        ImageWriteStats* stats) {
  const std::vector<std::uint8_t> bytes = TelediskImageBytes(disk, options, stats);
  return !bytes.empty() && output.Write(bytes.data(), bytes.size()) == bytes.size();
}

std::vector<std::span<const std::uint8_t>> JoinedSpans(std::span<const std::uint8_t> bytes,
                                                       std::span<const DataInsert> inserts) {
  std::vector<std::span<const std::uint8_t>> spans;
  spans.reserve(2 * inserts.size() + 1);
  std::size_t at = 0;
  for (const DataInsert& i : inserts) {
    spans.push_back(bytes.subspan(at, i.at - at));
    spans.push_back(i.data);
    at = i.at;
  }
  spans.push_back(bytes.subspan(at));
  return spans;
}

}  // namespace td0
