/*
 * Assembles a disk model step by step: a track is started, sectors are added to it, and Finish
 * fills in the header, the comment and their checks. Sector bytes are appended to the model's own
 * data or, when they already lie in the caller's file vector, stay there and are noted by offset.
 * Finish then moves that vector into the disk, so those offsets stay right.
 */
#include "formats/disk_builder.h"

#include <algorithm>
#include <cstdint>

#include "stream/byte_order.h"
#include "teledisk/crc16.h"
#include "teledisk/records.h"

namespace td0::formats {

// The vector is remembered only if bytes is exactly its contents, with the same start and size;
// otherwise source_ stays null and sector data are copied.
DiskBuilder::DiskBuilder(std::span<const std::uint8_t> bytes, const ReadOptions& options) {
  std::vector<std::uint8_t>* owner = options.bytes_owner;
  if (owner != nullptr && options.keep_data && !bytes.empty() && owner->data() == bytes.data() &&
      owner->size() == bytes.size()) {
    source_ = owner;
  }
}

void DiskBuilder::AddTrack(std::uint8_t cylinder, std::uint8_t side) {
  TrackInfo track;
  track.cylinder = cylinder;
  track.side = side;
  disk_.tracks.push_back(std::move(track));
}

// Must run before the sector's bytes are appended, as data_offset is the present end of the data.
// The reference holds only until the next sector is added, which may move the track's sectors.
SectorInfo& DiskBuilder::NewSector(const SectorId& id, std::uint8_t flags, bool has_data) {
  TrackInfo& track = disk_.tracks.back();
  SectorInfo& s = track.sectors.emplace_back();
  track.sector_count = static_cast<std::uint8_t>(track.sectors.size());
  s.id_cylinder = id.cylinder;
  s.id_side = id.side;
  s.id_sector = id.sector;
  s.size_code = id.size_code;
  s.flags = flags;
  s.has_data = has_data;
  s.data_offset = disk_.data.size();
  return s;
}

// The same value goes in on both sides of the check, so the sector shows no mismatch.
void DiskBuilder::SealData(SectorInfo& sector, std::span<const std::uint8_t> data) {
  sector.data_length = static_cast<std::uint32_t>(data.size());
  const std::uint8_t check = OneByteCheck(Crc16(data));
  sector.check = {check, check};
  sector.data_check = check;
}

void DiskBuilder::AddSector(const SectorId& id, std::uint8_t flags, std::span<const std::uint8_t> data) {
  SectorInfo& s = NewSector(id, flags, true);
  // Compared as addresses: data from the source's own bytes are not copied.
  const auto at = reinterpret_cast<std::uintptr_t>(data.data());
  const auto begin = source_ != nullptr ? reinterpret_cast<std::uintptr_t>(source_->data()) : 0;
  // The offset is tested first, so the subtraction after it cannot wrap. In a source of 1000
  // bytes, 100 bytes at offset 900 fit; 101 would not.
  if (source_ != nullptr && at >= begin && at - begin <= source_->size() &&
      data.size() <= source_->size() - (at - begin)) {
    s.in_source = true;
    s.data_offset = at - begin;
    in_source_ += data.size();
    SealData(s, data);
    return;
  }
  disk_.data.insert(disk_.data.end(), data.begin(), data.end());
  SealData(s, data);
}

void DiskBuilder::AddFilledSector(const SectorId& id, std::uint8_t flags, std::uint8_t byte) {
  SectorInfo& s = NewSector(id, flags, true);
  disk_.data.insert(disk_.data.end(), std::size_t{128} << id.size_code, byte);
  // The new bytes are the last in the data, so the span from data_offset on is this sector alone.
  // It is taken after the insert, which may move the buffer.
  SealData(s, std::span<const std::uint8_t>(disk_.data).subspan(s.data_offset));
}

// With size code 2 and 300 bytes read, 212 zeros follow them; data_read is 300, while the length
// and check cover all 512.
void DiskBuilder::AddPartialSector(const SectorId& id, std::uint8_t flags, std::span<const std::uint8_t> read) {
  SectorInfo& s = NewSector(id, flags, true);
  const std::size_t size = std::size_t{128} << id.size_code;
  const std::size_t kept = std::min(read.size(), size);
  disk_.data.insert(disk_.data.end(), read.begin(), read.begin() + static_cast<std::ptrdiff_t>(kept));
  disk_.data.insert(disk_.data.end(), size - kept, 0);
  SealData(s, std::span<const std::uint8_t>(disk_.data).subspan(s.data_offset));
  s.partial = true;
  s.data_read = static_cast<std::uint32_t>(kept);
}

void DiskBuilder::AddSectorWithoutData(const SectorId& id, std::uint8_t flags) {
  NewSector(id, flags, false);
}

DiskImage DiskBuilder::Finish(const DiskHeader& header, const std::optional<DiskComment>& comment,
                               std::size_t image_size) {
  DiskImage disk = std::move(disk_);
  disk_ = DiskImage();
  // Taken only when a sector's data lie there: else the file is let go with the reader's bytes.
  if (source_ != nullptr && in_source_ != 0) {
    disk.source = std::move(*source_);
    // Leaves the caller's vector empty, whatever state the move left it in.
    source_->clear();
  }
  source_ = nullptr;
  in_source_ = 0;
  disk.image_size = image_size;
  disk.header_read = true;
  HeaderInfo& h = disk.header;
  h.compression = Compression::kNone;
  ImageHeader& f = h.fields;
  f.signature = {'T', 'D'};
  f.volume_sequence = 0;
  f.check_signature = 0;
  f.version = kMaxVersion;
  f.data_rate = header.data_rate;
  f.drive_type = header.drive_type;
  // The comment bit follows the comment alone, whatever the given stepping has there.
  f.stepping = static_cast<std::uint8_t>((header.stepping & ~kCommentFlag) | (comment ? kCommentFlag : 0));
  f.dos_allocation = 0;
  f.sides = header.sides;
  std::uint8_t bytes[kImageHeaderSize];
  PutImageHeader(bytes, f);
  // Computed after the fields above are set, since it covers the first 10 bytes of the header made
  // from them.
  f.check = Crc16(bytes, 10);
  h.check = {f.check, f.check};
  if (comment) {
    CommentInfo c;
    c.time = comment->time;
    c.text = comment->text;
    c.lines = SplitCommentLines(c.text);
    const CommentTime& t = c.time;
    // The year 1994 is stored as 94 and December as 11. The leading 0 holds the check's place
    // until it is computed below.
    c.fields = {0,
                static_cast<std::uint16_t>(c.text.size()),
                static_cast<std::uint8_t>(t.year - 1900),
                static_cast<std::uint8_t>(t.month - 1),
                static_cast<std::uint8_t>(t.day),
                static_cast<std::uint8_t>(t.hour),
                static_cast<std::uint8_t>(t.minute),
                static_cast<std::uint8_t>(t.second)};
    // The check a Teledisk image would store for this comment.
    std::uint8_t head[kCommentHeaderSize];
    PutCommentHeader(head, c.fields);
    // The check leaves out the two bytes at the front, then covers the rest of the header and the
    // text.
    std::vector<std::uint8_t> covered(head + 2, head + kCommentHeaderSize);
    covered.insert(covered.end(), c.text.begin(), c.text.end());
    c.fields.check = Crc16(covered);
    c.check = {c.fields.check, c.fields.check};
    disk.comment = std::move(c);
  }
  disk.end = WalkEnd::kMarker;
  disk.loads = true;
  disk.error = LoadError::kNone;
  return disk;
}

}  // namespace td0::formats
