// A disk as one text to compare, for the format tests: the header fields a
// format keeps, the comment, and each track and sector in order with its ID,
// size, flags and a digest of its data. A failing comparison shows the line
// that differs.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "formats/loss.h"
#include "teledisk/crc16.h"
#include "teledisk/model.h"

namespace td0::test {

// What the text shows of a disk: all of it, or what an ImageDisk keeps
// (no sector without an ID, no size code above 8, no duplicate mark,
// skipped sectors as sectors without data, no marks on those), or what an
// Extended DSK keeps of each track (the same, size codes above 8 kept), or
// what an HFE keeps (rate codes 0 and 2, 300 kbps as 250; FM by track;
// sectors without data as for ImageDisk; a data field alone without its ID
// bytes; no sector with neither; no track without sectors).
enum class ModelView { kWhole, kAsImdKeepsIt, kAsEdskKeepsIt, kAsHfeKeepsIt };

inline std::string ModelText(const DiskImage& d, ModelView view = ModelView::kWhole) {
  std::ostringstream s;
  const HeaderInfo& h = d.header;
  const bool hfe = view == ModelView::kAsHfeKeepsIt;
  bool fm_disk = h.single_density() || !d.tracks.empty();
  for (const TrackInfo& track : d.tracks) fm_disk = fm_disk && (h.single_density() || track.single_density());
  const int hfe_rate = ((h.fields.data_rate & 3) == 2 ? 2 : 0) | (fm_disk ? 0x80 : 0);
  s << "rate " << (hfe ? hfe_rate : int(h.fields.data_rate)) << " sides " << int(h.fields.sides);
  if (view == ModelView::kWhole) s << " drive " << int(h.fields.drive_type) << " stepping " << int(h.stepping());
  s << "\n";
  if (d.comment) {
    const CommentTime& t = d.comment->time;
    s << "comment " << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":"
      << t.second << "\n";
    for (const auto& line : d.comment->lines) s << "  " << line << "\n";
  }
  for (const TrackInfo& track : d.tracks) {
    if (hfe && track.sectors.empty()) continue;
    const int side = hfe ? track.head() | (fm_disk || track.single_density() ? 0x80 : 0) : int(track.side);
    s << "track " << int(track.cylinder) << " " << side << ":";
    for (const SectorInfo& sector : track.sectors) {
      std::uint8_t flags = sector.flags;
      if (view != ModelView::kWhole && !hfe) {
        if ((flags & 0x40) != 0 || (view == ModelView::kAsImdKeepsIt && sector.size_code > 8)) continue;
        flags = sector.has_data ? static_cast<std::uint8_t>(flags & 0x06) : std::uint8_t{0x20};
      }
      if (hfe) {
        if ((flags & 0x40) != 0 && !sector.has_data) continue;
        flags = sector.has_data ? static_cast<std::uint8_t>(flags & 0x46) : std::uint8_t{0x20};
      }
      if (hfe && (flags & 0x40) != 0) {
        s << " -:" << int(sector.size_code) << "f" << int(flags);
      } else {
        s << " " << int(sector.id_cylinder) << "/" << int(sector.id_side) << "/" << int(sector.id_sector) << ":"
          << int(sector.size_code) << "f" << int(flags);
      }
      if (sector.has_data) {
        const auto data = d.Data(sector);
        s << "#" << std::hex << Crc16Via(Crc16Path::kTable, data) << std::dec << "(" << data.size() << ")";
      }
    }
    s << "\n";
  }
  return s.str();
}

inline std::string LossText(const formats::Losses& losses) {
  std::ostringstream s;
  for (const auto& e : losses) {
    s << int(e.what) << "@";
    if (e.track == formats::kWholeDisk) {
      s << "disk";
    } else {
      s << e.track;
      if (e.sector != formats::kWholeTrack) s << "." << e.sector;
    }
    s << "=" << e.value << " ";
  }
  return s.str();
}

}  // namespace td0::test
