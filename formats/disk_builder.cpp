#include "formats/disk_builder.h"

#include "stream/byte_order.h"
#include "teledisk/crc16.h"
#include "teledisk/records.h"

namespace td0::formats {

void DiskBuilder::AddTrack(std::uint8_t cylinder, std::uint8_t side) {
  TrackInfo track;
  track.cylinder = cylinder;
  track.side = side;
  disk_.tracks.push_back(std::move(track));
}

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

void DiskBuilder::SealData(SectorInfo& sector) {
  sector.data_length = static_cast<std::uint32_t>(disk_.data.size() - sector.data_offset);
  const std::uint8_t check = OneByteCheck(UpdateCrc16(disk_.Data(sector)));
  sector.check = {check, check};
}

void DiskBuilder::AddSector(const SectorId& id, std::uint8_t flags, std::span<const std::uint8_t> data) {
  SectorInfo& s = NewSector(id, flags, true);
  disk_.data.insert(disk_.data.end(), data.begin(), data.end());
  SealData(s);
}

void DiskBuilder::AddFilledSector(const SectorId& id, std::uint8_t flags, std::uint8_t byte) {
  SectorInfo& s = NewSector(id, flags, true);
  disk_.data.insert(disk_.data.end(), std::size_t{128} << id.size_code, byte);
  SealData(s);
}

void DiskBuilder::AddSectorWithoutData(const SectorId& id, std::uint8_t flags) {
  NewSector(id, flags, false);
}

Inspection DiskBuilder::Finish(const DiskHeader& header, const std::optional<DiskComment>& comment,
                               std::size_t image_size) {
  Inspection disk = std::move(disk_);
  disk_ = Inspection();
  disk.image_size = image_size;
  disk.header_read = true;
  HeaderInfo& h = disk.header;
  h.compression = Compression::kNone;
  h.version = kMaxVersion;
  h.data_rate = header.data_rate;
  h.drive_type = header.drive_type;
  h.stepping = static_cast<std::uint8_t>(header.stepping & ~kCommentFlag);
  h.has_comment = comment.has_value();
  h.dos_allocation = false;
  h.sides = header.sides;
  h.bytes = {'T', 'D', 0, 0, h.version, h.data_rate, h.drive_type,
             static_cast<std::uint8_t>(h.stepping | (h.has_comment ? kCommentFlag : 0)), 0, h.sides, 0, 0};
  const std::uint16_t header_check = UpdateCrc16(h.bytes.data(), 10);
  PutHeaderCheck(h.bytes.data() + 10, header_check);
  h.check.stored = h.check.computed = GetLe16(h.bytes.data() + 10);
  if (comment) {
    CommentInfo c;
    c.time = comment->time;
    c.lines = comment->lines;
    std::size_t length = 0;
    for (std::size_t i = 0; i < c.lines.size(); ++i) length += c.lines[i].size() + (i != 0);
    c.length = static_cast<std::uint16_t>(length);
    disk.comment = std::move(c);
  }
  disk.end = WalkEnd::kMarker;
  disk.loads = true;
  disk.error = LoadError::kNone;
  return disk;
}

}  // namespace td0::formats
