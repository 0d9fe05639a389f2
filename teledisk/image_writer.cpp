#include "teledisk/image_writer.h"

#include "stream/byte_order.h"
#include "teledisk/block_encoder.h"
#include "teledisk/crc16.h"
#include "teledisk/records.h"

namespace td0 {

namespace {

// The comment text as stored: its lines joined by zero bytes, then the zeros
// that ended it, up to its stored length.
std::vector<std::uint8_t> StoredCommentText(const CommentInfo& comment) {
  std::vector<std::uint8_t> text;
  for (std::size_t i = 0; i < comment.lines.size(); ++i) {
    if (i != 0) text.push_back(0);
    text.insert(text.end(), comment.lines[i].begin(), comment.lines[i].end());
  }
  if (text.size() < comment.length && !comment.cut_short) text.resize(comment.length, 0);
  return text;
}

std::array<std::uint8_t, 6> StoredCommentTime(const CommentTime& t) {
  return {static_cast<std::uint8_t>(t.year - 1900), static_cast<std::uint8_t>(t.month - 1),
          static_cast<std::uint8_t>(t.day),         static_cast<std::uint8_t>(t.hour),
          static_cast<std::uint8_t>(t.minute),      static_cast<std::uint8_t>(t.second)};
}

}  // namespace

std::vector<std::uint8_t> TelediskImageBytes(const Inspection& disk, const ImageWriteOptions& options,
                                             ImageWriteStats* stats) {
  if (!disk.header_read) return {};
  std::vector<std::uint8_t> text;
  std::array<std::uint8_t, 6> time{};
  bool comment = false;
  if (options.comment == ImageWriteOptions::Comment::kReplace) {
    text = options.comment_text;
    time = options.comment_time;
    comment = true;
  } else if (options.comment == ImageWriteOptions::Comment::kKeep && disk.comment) {
    text = StoredCommentText(*disk.comment);
    time = StoredCommentTime(disk.comment->time);
    comment = true;
  }
  if (text.size() > 0xFFFF) return {};

  std::vector<std::uint8_t> out;
  out.reserve(kImageHeaderSize + disk.data.size() + 64 * disk.sector_count() + text.size() + 64);
  // The header.
  std::uint8_t header[kImageHeaderSize];
  for (std::size_t i = 0; i < kImageHeaderSize; ++i) header[i] = disk.header.bytes[i];
  header[0] = 'T';
  header[1] = 'D';
  header[2] = 0;
  header[7] = static_cast<std::uint8_t>((header[7] & ~kCommentFlag) | (comment ? kCommentFlag : 0));
  PutLe16(header + 10, Crc16(header, 10));
  out.insert(out.end(), header, header + kImageHeaderSize);

  if (comment) {
    std::uint8_t head[kCommentHeaderSize];
    PutLe16(head + 2, static_cast<std::uint16_t>(text.size()));
    for (std::size_t i = 0; i < time.size(); ++i) head[4 + i] = time[i];
    // The check covers the header from its length on, then the text.
    std::vector<std::uint8_t> covered(head + 2, head + kCommentHeaderSize);
    covered.insert(covered.end(), text.begin(), text.end());
    PutLe16(head, Crc16(covered));
    out.insert(out.end(), head, head + kCommentHeaderSize);
    out.insert(out.end(), text.begin(), text.end());
  }

  ImageWriteStats counted;
  std::vector<std::uint32_t> scratch;
  for (const TrackInfo& track : disk.tracks) {
    // SectorCount FF would read as the end marker.
    if (track.sectors.size() >= kEndMarker) return {};
    std::uint8_t head[kTrackHeaderSize] = {static_cast<std::uint8_t>(track.sectors.size()), track.cylinder,
                                           track.side, 0};
    head[3] = OneByteCheck(Crc16(head, 3));
    out.insert(out.end(), head, head + kTrackHeaderSize);
    ++counted.tracks;
    for (const SectorInfo& sector : track.sectors) {
      std::uint8_t lead[kSectorHeaderSize] = {sector.id_cylinder, sector.id_side, sector.id_sector,
                                              sector.size_code,   sector.flags,   0};
      ++counted.sectors;
      if (!sector.has_data) {
        // Nothing to check: the byte stays as it was stored.
        lead[5] = static_cast<std::uint8_t>(sector.check.stored);
        out.insert(out.end(), lead, lead + kSectorHeaderSize);
        continue;
      }
      const std::span<const std::uint8_t> data = disk.Data(sector);
      lead[5] = OneByteCheck(Crc16(data));
      out.insert(out.end(), lead, lead + kSectorHeaderSize);
      const BlockEncoding encoding = EncodeDataBlock(data, options.raw_blocks, out, scratch);
      ++counted.blocks[static_cast<std::size_t>(encoding)];
    }
  }
  const std::uint8_t end[kTrackHeaderSize] = {kEndMarker, 0, 0, 0};
  out.insert(out.end(), end, end + kTrackHeaderSize);
  counted.bytes = out.size();
  if (stats != nullptr) *stats = counted;
  return out;
}

bool WriteTelediskImage(const Inspection& disk, const ImageWriteOptions& options, Stream& output,
                        ImageWriteStats* stats) {
  const std::vector<std::uint8_t> bytes = TelediskImageBytes(disk, options, stats);
  return !bytes.empty() && output.Write(bytes.data(), bytes.size()) == bytes.size();
}

}  // namespace td0
