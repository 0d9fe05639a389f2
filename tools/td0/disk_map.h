// The damage map of a disk, for people to look at: every track a row, by
// cylinder and then side, every sector of it a cell in the order the track
// recorded it, coloured (SVG) or lettered (text) by its state. Pure
// functions over the disk model: the map is built from a DiskImage and
// drawn into a string, so the command line writes it where it likes and a
// page in a browser can draw the same from the same model.
//
// A map of an image shows the sectors the image holds. Filler is not among
// them: it stands only in a raw image td0 extract writes (which counts it),
// so the map has no state for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "teledisk/model.h"

namespace td0::cli {

// What a sector is, from sound to worst; when several apply, the worst
// (StateOf). New states go in before kCount, in their place in that order;
// the legend and both drawings follow the table kStates.
enum class SectorState : std::uint8_t {
  kGood,        // an ID and its data, read sound
  kDeleted,     // a deleted-data mark (0x04)
  kOtherTrack,  // an ID naming another cylinder or side
  kNoId,        // data without an ID (0x40)
  kCrcError,    // data recorded with a CRC error (0x02), or whose stored check fails
  kSalvaged,    // data kept only as far as damage let them be read (fewer bytes than the size)
  kNoData,      // an ID without data (flag 0x20), or skipped (0x10): nothing to read
  kCount
};
inline constexpr std::size_t kSectorStates = static_cast<std::size_t>(SectorState::kCount);

// How each state is drawn: its words for the legend, its letter in the
// text map and its colour in the SVG.
struct SectorStateStyle {
  SectorState state;
  const char* name;    // "CRC error"
  char letter;         // 'X'
  const char* colour;  // "#e53935"
  const char* ink;     // the colour of an ID written on it
};
inline constexpr std::array<SectorStateStyle, kSectorStates> kStates = {{
    {SectorState::kGood, "good", '.', "#43a047", "#ffffff"},
    {SectorState::kDeleted, "deleted", 'd', "#8e24aa", "#ffffff"},
    {SectorState::kOtherTrack, "ID of another track", 'o', "#1e88e5", "#ffffff"},
    {SectorState::kNoId, "no ID", '?', "#fb8c00", "#000000"},
    {SectorState::kCrcError, "CRC error", 'X', "#e53935", "#ffffff"},
    {SectorState::kSalvaged, "salvaged (cut short by damage)", 's', "#fdd835", "#000000"},
    {SectorState::kNoData, "no data", '_', "#9e9e9e", "#000000"},
}};

// The state of one sector of `track`.
SectorState StateOf(const TrackInfo& track, const SectorInfo& sector) noexcept;

struct MapCell {
  SectorState state = SectorState::kGood;
  std::uint8_t id = 0;  // the sector ID R
};

struct MapRow {
  unsigned cylinder = 0;
  unsigned head = 0;
  bool single_density = false;
  std::vector<MapCell> cells;  // in recorded order
};

struct DiskMap {
  std::vector<MapRow> rows;  // by cylinder, then side; tracks at one place in image order
  std::array<std::size_t, kSectorStates> counts{};  // sectors in each state
};

// The map of `disk`; its sectors' data need not be kept.
DiskMap BuildDiskMap(const DiskImage& disk);

// The map as text: a title line naming `name`, one line per track ("  12 1
// ....X..."), one character per sector, and a legend with each state's
// count. Every line ends with '\n'.
std::string DiskMapText(const DiskMap& map, std::string_view name);

// The map as a standalone SVG document (UTF-8) titled with `name`: a row of
// cells per track labelled with its place, each cell with its ID and a
// tooltip naming the sector and its state, and a legend with the counts.
// `name` is taken as bytes: invalid UTF-8 and control bytes are replaced,
// markup characters escaped, so the document is always well-formed.
std::string DiskMapSvg(const DiskMap& map, std::string_view name);

}  // namespace td0::cli
