// The one place in formats/ that fills in the Teledisk model (DiskImage)
// for a disk read from another format, so that the model's fields are named
// here and nowhere else on the reading side. What it builds is what
// ReadDiskImage gives for a sound plain image of version 2.1 (every check
// value right, an end marker, nothing after it), so TelediskImageBytes
// writes it as such an image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/io.h"
#include "teledisk/model.h"

namespace td0::formats {

// A sector's ID field: cylinder, side, sector number and size code
// (128 << size_code bytes).
struct SectorId {
  std::uint8_t cylinder = 0, side = 0, sector = 0, size_code = 0;
};

// The header fields a disk from another format is given.
struct DiskHeader {
  std::uint8_t data_rate = 0;   // rate code in the low bits, bit 7 for FM
  std::uint8_t drive_type = 0;
  std::uint8_t stepping = 0;
  std::uint8_t sides = 1;
};

struct DiskComment {
  CommentTime time;                // as a person reads it: full year, month 1..12
  std::vector<std::uint8_t> text;  // as a Teledisk comment holds it: zero bytes break lines
};

class DiskBuilder {
 public:
  DiskBuilder() = default;
  // Reading `bytes`: when options.bytes_owner is their vector (and the data
  // are kept), sectors added from within them keep their data where they
  // lie (SectorInfo::in_source), and Finish takes the vector over as the
  // disk's source, so that the file is held once. Else as above.
  DiskBuilder(std::span<const std::uint8_t> bytes, const ReadOptions& options);

  // Starts a track; `side` is the side byte, bit 7 for FM.
  void AddTrack(std::uint8_t cylinder, std::uint8_t side);
  // Sectors of the last track started (there must be one). A sector with
  // data takes 128 << id.size_code bytes (size code 7 at most).
  void AddSector(const SectorId& id, std::uint8_t flags, std::span<const std::uint8_t> data);
  void AddFilledSector(const SectorId& id, std::uint8_t flags, std::uint8_t byte);
  void AddSectorWithoutData(const SectorId& id, std::uint8_t flags);
  // A sector whose data the file holds only in part (cut short): `read` as
  // far as it goes, zeros to its size, marked partial (SectorInfo).
  void AddPartialSector(const SectorId& id, std::uint8_t flags, std::span<const std::uint8_t> read);

  std::size_t track_count() const noexcept { return disk_.tracks.size(); }
  // Sectors of the last track started so far (0 without one).
  std::size_t sectors_in_last_track() const noexcept {
    return disk_.tracks.empty() ? 0 : disk_.tracks.back().sectors.size();
  }
  // Bytes of sector data so far, wherever they lie.
  std::size_t data_size() const noexcept { return disk_.data.size() + in_source_; }

  // The disk, with its header and comment; `image_size` is the size of the
  // file it was read from. The builder is empty afterwards.
  DiskImage Finish(const DiskHeader& header, const std::optional<DiskComment>& comment, std::size_t image_size);

 private:
  SectorInfo& NewSector(const SectorId& id, std::uint8_t flags, bool has_data);
  void SealData(SectorInfo& sector, std::span<const std::uint8_t> data);

  DiskImage disk_;
  std::vector<std::uint8_t>* source_ = nullptr;
  std::size_t in_source_ = 0;  // bytes of sector data left in source_
};

}  // namespace td0::formats
