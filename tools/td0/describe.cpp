#include "tools/td0/describe.h"

#include <algorithm>
#include <cstdio>

namespace td0::cli {

namespace {

std::string Where(unsigned cylinder, unsigned head) {
  return "cylinder " + std::to_string(cylinder) + " side " + std::to_string(head);
}

std::string SizeText(std::uint8_t size_code) {
  if (size_code >= kFirstNoDataSizeCode) return "size code " + std::to_string(size_code);
  return std::to_string(SectorSize(size_code)) + " bytes";
}

}  // namespace

std::string Hex(unsigned value, int digits) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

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

std::string DescribeTrack(const TrackInfo& track) {
  return Where(track.cylinder, static_cast<unsigned>(track.head())) +
         (track.single_density() ? " (single density)" : "");
}

std::string DescribeMismatch(const DiskImage& disk, const CheckMismatch& m) {
  // Two-byte checks in four digits, one-byte checks in two.
  const int digits = m.place <= CheckMismatch::Place::kComment ? 4 : 2;
  const std::string values = " stored " + Hex(m.check.stored, digits) + ", computed " + Hex(m.check.computed, digits);
  switch (m.place) {
    case CheckMismatch::Place::kHeader:
      return "image header: check" + values;
    case CheckMismatch::Place::kComment:
      return "comment: check" + values;
    case CheckMismatch::Place::kTrack:
      return DescribeTrack(disk.tracks[m.track]) + ": track header check" + values;
    case CheckMismatch::Place::kSectorData: {
      const TrackInfo& track = disk.tracks[m.track];
      const std::uint8_t id = track.sectors[m.sector].id_sector;
      std::string where = DescribeTrack(track) + " sector " + std::to_string(id);
      // Repeated IDs are told apart by their place in the track.
      const auto same = std::count_if(track.sectors.begin(), track.sectors.end(),
                                      [id](const SectorInfo& s) { return s.id_sector == id; });
      if (same > 1) where += " (entry " + std::to_string(m.sector + 1) + " of the track)";
      return where + ": data check" + values;
    }
  }
  return {};
}

std::string IdRange(const std::vector<std::uint8_t>& ids) {
  if (ids.empty()) return "none";
  const bool contiguous = ids.back() - ids.front() + 1 == static_cast<int>(ids.size());
  if (contiguous) return std::to_string(ids.front()) + "-" + std::to_string(ids.back());
  std::string text;
  for (const auto id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
  return text;
}

std::string DescribeIrregularTrack(const IrregularTrack& t) {
  std::string why;
  switch (t.misfit) {
    case Misfit::kNoSectors:
      why = "holds no sectors";
      break;
    case Misfit::kRepeated:
      why = "appears " + std::to_string(t.appearances) + " times";
      break;
    case Misfit::kSectorSize:
      why = "sector " + std::to_string(t.sector) + " has " + SizeText(t.size_code) + ", not " +
            SizeText(t.expected_size_code);
      break;
    case Misfit::kSectorTwice:
      why = "sector " + std::to_string(t.sector) + " appears twice";
      break;
    case Misfit::kSectorCount:
      why = std::to_string(t.ids.size()) + (t.ids.size() == 1 ? " sector" : " sectors") + " where the others have " +
            std::to_string(t.expected_ids.size());
      break;
    case Misfit::kSectorIds:
      why = "sector IDs " + IdRange(t.ids) + " where the others have " + IdRange(t.expected_ids);
      break;
  }
  return Where(t.cylinder, t.head) + ": " + why;
}

std::string DescribeGridPlace(const GridPlace& place) {
  return Where(place.cylinder, place.head) + " sector " + std::to_string(place.id);
}

}  // namespace td0::cli
