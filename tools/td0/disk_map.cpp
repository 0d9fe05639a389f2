/*
 * Turns a disk model into a grid of sector states and draws that grid as text or as an SVG string.
 * BuildDiskMap walks the tracks once, takes one state per sector from StateOf, tallies the states
 * and sorts the rows; DiskMapText and DiskMapSvg then work from the finished DiskMap and never go
 * back to the disk. Both drawings look up their letters, colours and names in kStates by the
 * state's number, so the grid and the legend agree.
 */
#include "tools/td0/disk_map.h"

#include <algorithm>
#include <cstdio>

#include "teledisk/records.h"

namespace td0::cli {

namespace {

// The SVG's measures, in pixels.
constexpr int kMargin = 12;
constexpr int kTitleHeight = 44;
constexpr int kLabelWidth = 96;
constexpr int kCellWidth = 18;
constexpr int kCellHeight = 14;
constexpr int kGap = 1;
constexpr int kLegendItemWidth = 230;
constexpr int kLegendColumns = 3;
constexpr int kLegendRowHeight = 18;

// A state's style is found by its number.
constexpr bool StatesInOrder() {
  for (std::size_t i = 0; i < kStates.size(); ++i) {
    if (kStates[i].state != static_cast<SectorState>(i)) return false;
  }
  return true;
}
// A state added to the enum without a row leaves the last element of kStates zero-filled: it reads
// as state 0 at index 7, and the build stops here rather than StyleOf handing out a null name.
static_assert(StatesInOrder());

// kCount must not be passed: as an index it lies one past the end of kStates.
const SectorStateStyle& StyleOf(SectorState state) { return kStates[static_cast<std::size_t>(state)]; }

// Made of numbers and fixed words only, so DiskMapSvg puts it into markup without passing it
// through Xml.
std::string Place(const MapRow& row) {
  return "cylinder " + std::to_string(row.cylinder) + " side " + std::to_string(row.head) +
         (row.single_density ? " FM" : "");
}

// Zero for a map without rows or cells; DiskMapSvg then has a grid of just the label column.
std::size_t Widest(const DiskMap& map) {
  std::size_t widest = 0;
  for (const MapRow& row : map.rows) widest = std::max(widest, row.cells.size());
  return widest;
}

// `text` as XML character data or attribute text: valid UTF-8 kept, any
// other byte as the code point of its value (U+0080..U+00FF, as a DOS code
// page's bytes are taken elsewhere in td0), control bytes as U+FFFD, which
// XML 1.0 cannot hold, and the markup characters escaped.
std::string Xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
          if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out += "\xEF\xBF\xBD";
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // A whole UTF-8 sequence of two to four bytes, shortest form, no surrogates.
    std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // The length must be checked before the loop reads text[i + k]. A name cut off after 0xE2 0x82
    // wants three bytes and has two, so both are converted singly.
    if (length != 0 && i + length <= text.size()) {
      for (std::size_t k = 1; k < length; ++k) {
        // Zeroing the length also ends the loop, since k < length no longer holds.
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) length = 0;
      }
      if (length != 0) {
        const auto second = static_cast<unsigned char>(text[i + 1]);
        // The lead byte alone cannot rule these out: after 0xE0 or 0xF0 a low second byte spells a
        // code point that fits a shorter sequence, after 0xED a high one spells a surrogate, and
        // after 0xF4 it passes U+10FFFF.
        if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second >= 0xA0) || (c == 0xF0 && second < 0x90) ||
            (c == 0xF4 && second >= 0x90)) {
          length = 0;
        }
      }
    } else {
      length = 0;
    }
    if (length != 0) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      // 0xE9 becomes 0xC3 0xA9, which is U+00E9. Only this one byte is consumed, so the bytes
      // after it are examined afresh and may still start a valid sequence.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
      ++i;
    }
  }
  return out;
}

std::string Counts(const DiskMap& map) {
  std::size_t sectors = 0;
  for (const std::size_t n : map.counts) sectors += n;
  return std::to_string(map.rows.size()) + (map.rows.size() == 1 ? " track, " : " tracks, ") +
         std::to_string(sectors) + (sectors == 1 ? " sector" : " sectors");
}

}  // namespace

// The first test that holds decides, so the order of the tests is the ranking from worst to sound.
// A deleted sector with a CRC error comes out as kCrcError because that flag is asked first.
SectorState StateOf(const TrackInfo& track, const SectorInfo& s) noexcept {
  if (!s.has_data || (s.flags & kNoDataFlags) != 0) return SectorState::kNoData;
  // A sector read in part: the model marks it partial (its data padded to size).
  if (s.partial || (s.size_code < kFirstNoDataSizeCode && s.data_length < SectorSize(s.size_code))) {
    // Size codes from kFirstNoDataSizeCode up never reach SectorSize, so for them only the partial
    // mark leads here.
    return SectorState::kSalvaged;
  }
  if ((s.flags & kFlagCrcError) != 0 || !s.check.ok()) return SectorState::kCrcError;
  if ((s.flags & kFlagDataWithoutId) != 0) return SectorState::kNoId;
  // Data without an ID have already returned above, so the ID fields compared here are not those
  // of a sector flagged as having none.
  if (s.id_cylinder != track.cylinder || s.id_side != track.head()) return SectorState::kOtherTrack;
  if ((s.flags & kFlagDeleted) != 0) return SectorState::kDeleted;
  return SectorState::kGood;
}

DiskMap BuildDiskMap(const DiskImage& disk) {
  DiskMap map;
  map.rows.reserve(disk.tracks.size());
  for (const TrackInfo& track : disk.tracks) {
    MapRow& row = map.rows.emplace_back();
    row.cylinder = track.cylinder;
    row.head = static_cast<unsigned>(track.head());
    row.single_density = track.single_density();
    row.cells.reserve(track.sectors.size());
    for (const SectorInfo& s : track.sectors) {
      const SectorState state = StateOf(track, s);
      row.cells.push_back({state, s.id_sector});
      // Raised once per cell pushed, which keeps the sum of the counts equal to the number of
      // cells; the title's sector total relies on that.
      ++map.counts[static_cast<std::size_t>(state)];
    }
  }
  // Rows by place; two tracks at one place stay in image order.
  std::stable_sort(map.rows.begin(), map.rows.end(), [](const MapRow& a, const MapRow& b) {
    return a.cylinder != b.cylinder ? a.cylinder < b.cylinder : a.head < b.head;
  });
  return map;
}

std::string DiskMapText(const DiskMap& map, std::string_view name) {
  std::string text = "damage map of " + std::string(name) + ": " + Counts(map) + "\n";
  text += "   cyl side  sectors in recorded order\n";
  // Holds only the row's label, cut by snprintf if too long; the cells are appended to the string
  // directly, so a long track cannot overflow it. Cylinder 12 side 1 gives 13 characters, as wide
  // as the heading before its word "sectors".
  char head[32];
  for (const MapRow& row : map.rows) {
    std::snprintf(head, sizeof head, "  %4u %-4s  ", row.cylinder,
                  (std::to_string(row.head) + (row.single_density ? " FM" : "")).c_str());
    text += head;
    for (const MapCell& cell : row.cells) text += StyleOf(cell.state).letter;
    text += "\n";
  }
  for (const SectorStateStyle& style : kStates) {
    text += "  ";
    text += style.letter;
    text += " " + std::string(style.name) + " (" + std::to_string(map.counts[static_cast<std::size_t>(style.state)]) +
            ")\n";
  }
  return text;
}

std::string DiskMapSvg(const DiskMap& map, std::string_view name) {
  const int cells = static_cast<int>(Widest(map));
  const int rows = static_cast<int>(map.rows.size());
  const int grid_width = kLabelWidth + cells * (kCellWidth + kGap);
  // Rounded up: seven states in three columns give (7 + 3 - 1) / 3 = 3 rows.
  const int legend_rows = (static_cast<int>(kSectorStates) + kLegendColumns - 1) / kLegendColumns;
  // The legend needs 3 * 230 = 690 pixels, so it sets the width up to 31 cells a row (96 + 31 * 19
  // = 685); from 32 cells on the grid does.
  const int width = 2 * kMargin + std::max(grid_width, kLegendColumns * kLegendItemWidth);
  // With 80 rows this is 12 + 44 + 80 * 15 + 12 = 1268, and the height below becomes 1268 + 54 +
  // 12 = 1334.
  const int legend_top = kMargin + kTitleHeight + rows * (kCellHeight + kGap) + kMargin;
  const int height = legend_top + legend_rows * kLegendRowHeight + kMargin;
  const std::string title = Xml(name);

  std::string svg;
  svg.reserve(512 + map.rows.size() * (64 + static_cast<std::size_t>(cells) * 160));
  const auto number = [](int n) { return std::to_string(n); };
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" + number(height) +
         "\" viewBox=\"0 0 " + number(width) + " " + number(height) +
         "\" font-family=\"sans-serif\" font-size=\"10\">\n";
  svg += "<title>damage map of " + title + "</title>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  svg += "<text x=\"" + number(kMargin) + "\" y=\"" + number(kMargin + 16) + "\" font-size=\"15\" font-weight=\"bold\">" +
         title + "</text>\n";
  svg += "<text x=\"" + number(kMargin) + "\" y=\"" + number(kMargin + 34) + "\">damage map: " + Counts(map) +
         "; every track a row, its sectors in recorded order</text>\n";
  for (int r = 0; r < rows; ++r) {
    const MapRow& row = map.rows[static_cast<std::size_t>(r)];
    const int y = kMargin + kTitleHeight + r * (kCellHeight + kGap);
    const std::string place = Place(row);
    const std::string label = "cyl " + std::to_string(row.cylinder) + " side " + std::to_string(row.head) +
                              (row.single_density ? " FM" : "");
    svg += "<g>\n<text x=\"" + number(kMargin) + "\" y=\"" + number(y + kCellHeight - 3) + "\">" + label +
           "</text>\n";
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
      const MapCell& cell = row.cells[c];
      const SectorStateStyle& style = StyleOf(cell.state);
      // The column is the sector's position in the track, not its ID, so interleave and repeated
      // IDs stay visible.
      const int x = kMargin + kLabelWidth + static_cast<int>(c) * (kCellWidth + kGap);
      svg += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(kCellWidth) +
             "\" height=\"" + number(kCellHeight) + "\" fill=\"" + style.colour + "\"><title>" + place +
             " sector " + std::to_string(cell.id) + ": " + style.name + "</title></rect>";
      // The number lies over the coloured cell; without pointer-events="none" it would catch the
      // mouse and hide the cell's tooltip.
      svg += "<text x=\"" + number(x + kCellWidth / 2) + "\" y=\"" + number(y + kCellHeight - 4) +
             "\" font-size=\"8\" text-anchor=\"middle\" fill=\"" + style.ink + "\" pointer-events=\"none\">" +
             std::to_string(cell.id) + "</text>\n";
    }
    svg += "</g>\n";
  }
  for (std::size_t i = 0; i < kStates.size(); ++i) {
    const SectorStateStyle& style = kStates[i];
    // Filled row by row: state 4 lands in column 1 of row 1, at x = 12 + 230 = 242 and 18 pixels
    // below legend_top.
    const int x = kMargin + static_cast<int>(i % kLegendColumns) * kLegendItemWidth;
    const int y = legend_top + static_cast<int>(i / kLegendColumns) * kLegendRowHeight;
    svg += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"12\" height=\"12\" fill=\"" +
           style.colour + "\"/>";
    svg += "<text x=\"" + number(x + 18) + "\" y=\"" + number(y + 10) + "\">" + style.name + " (" +
           std::to_string(map.counts[static_cast<std::size_t>(style.state)]) + ")</text>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace td0::cli
