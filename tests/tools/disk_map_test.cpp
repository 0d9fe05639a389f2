/*
 * Checks how the disk map grades sectors and renders them. One table of cases feeds every test:
 * TrackOf turns it into a single-track disk, StateOf is compared with each case's expected state,
 * and BuildDiskMap's result is rendered as text and as SVG. The expected strings depend on the
 * table's order and length, so adding or moving a case changes the letters, sector numbers and
 * counts in them.
 */
#include "tools/td0/disk_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teledisk/records.h"

namespace td0::cli {
namespace {

struct SectorCase {
  const char* what;
  std::uint8_t flags;
  bool has_data;
  std::uint32_t data_length;  // of a 256-byte sector
  // A stored value other than 0x11 is a mismatch, as with 0x12 in the failing case. The cases
  // without data store 0 and mismatch too, yet must still come out as kNoData.
  std::uint16_t check_stored;  // computed is 0x11
  // Compared with the track's cylinder, 2: the case with 7 is the one expected as kOtherTrack.
  std::uint8_t id_cylinder;
  SectorState state;
};

// One track, cylinder 2 side 1, holding the cases' sectors in order.
DiskImage TrackOf(const std::vector<SectorCase>& cases) {
  DiskImage disk;
  TrackInfo& track = disk.tracks.emplace_back();
  track.cylinder = 2;
  track.side = 1;
  std::uint8_t id = 1;
  for (const SectorCase& c : cases) {
    SectorInfo& s = track.sectors.emplace_back();
    s.id_cylinder = c.id_cylinder;
    s.id_side = 1;
    // IDs count from 1 in table order, so case i becomes sector i + 1; the later tests rely on
    // this for cell 3 and sector 7.
    s.id_sector = id++;
    s.size_code = 1;
    s.flags = c.flags;
    s.has_data = c.has_data;
    s.data_length = c.data_length;
    s.check = {c.check_stored, 0x11};
  }
  return disk;
}

const std::vector<SectorCase> kCases = {
    {"sound", 0, true, 256, 0x11, 2, SectorState::kGood},
    {"deleted", kFlagDeleted, true, 256, 0x11, 2, SectorState::kDeleted},
    {"another cylinder's ID", 0, true, 256, 0x11, 7, SectorState::kOtherTrack},
    {"no ID", kFlagDataWithoutId, true, 256, 0x11, 2, SectorState::kNoId},
    {"a recorded CRC error", kFlagCrcError, true, 256, 0x11, 2, SectorState::kCrcError},
    {"a data check that fails", 0, true, 256, 0x12, 2, SectorState::kCrcError},
    {"cut short: salvaged", kFlagCrcError, true, 100, 0x11, 2, SectorState::kSalvaged},
    {"no data", kFlagIdWithoutData, false, 0, 0, 2, SectorState::kNoData},
    {"skipped", kFlagSkipped, false, 0, 0, 2, SectorState::kNoData},
    {"deleted, CRC error: the worse wins", kFlagDeleted | kFlagCrcError, true, 256, 0x11, 2, SectorState::kCrcError},
};

TEST(DiskMap, GivesEachSectorItsWorstState) {
  const DiskImage disk = TrackOf(kCases);
  for (std::size_t i = 0; i < kCases.size(); ++i) {
    SCOPED_TRACE(kCases[i].what);
    EXPECT_EQ(StateOf(disk.tracks[0], disk.tracks[0].sectors[i]), kCases[i].state);
  }
}

TEST(DiskMap, RowsGoByPlaceAndTheTextHasALetterPerSector) {
  DiskImage disk = TrackOf(kCases);
  // A track before it on the disk, but later in the image: rows go by place.
  TrackInfo& first = disk.tracks.emplace_back();
  first.cylinder = 0;
  // The high bit marks single density and the rest is the side, so the text shows this track as
  // side 0 FM.
  first.side = 0x80;
  first.sectors.resize(2);
  first.sectors[0].has_data = true;
  first.sectors[0].data_length = 128;
  first.sectors[1].flags = kFlagIdWithoutData;
  const DiskMap map = BuildDiskMap(disk);
  ASSERT_EQ(map.rows.size(), 2u);
  EXPECT_EQ(map.rows[0].cylinder, 0u);
  EXPECT_TRUE(map.rows[0].single_density);
  EXPECT_EQ(map.rows[1].cells.size(), kCases.size());
  EXPECT_EQ(map.rows[1].cells[3].id, 4);
  // The counts span both tracks: 10 cases plus 2 sectors make 12, and the second track adds one
  // good and one without data.
  EXPECT_EQ(DiskMapText(map, "a.td0"),
            "damage map of a.td0: 2 tracks, 12 sectors\n"
            "   cyl side  sectors in recorded order\n"
            "     0 0 FM  ._\n"
            "     2 1     .do?XXs__X\n"
            "  . good (2)\n"
            "  d deleted (1)\n"
            "  o ID of another track (1)\n"
            "  ? no ID (1)\n"
            "  X CRC error (3)\n"
            "  s salvaged (cut short by damage) (1)\n"
            "  _ no data (3)\n");
}

TEST(DiskMap, SvgNamesTheImageSafelyAndDrawsACellPerSector) {
  const DiskMap map = BuildDiskMap(TrackOf(kCases));
  // Markup, a control byte, a DOS code-page byte and valid UTF-8 in the name.
  const std::string svg = DiskMapSvg(map, "a<&>\"'\x01\x82\xC3\xA9.td0");
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
  // The control byte becomes U+FFFD, the lone 0x82 becomes U+0082, and the valid UTF-8 pair passes
  // unchanged.
  EXPECT_NE(svg.find(">a&lt;&amp;&gt;&quot;&apos;\xEF\xBF\xBD\xC2\x82\xC3\xA9.td0</text>"), std::string::npos);
  EXPECT_NE(svg.find("<title>cylinder 2 side 1 sector 7: salvaged (cut short by damage)</title>"), std::string::npos);
  EXPECT_NE(svg.find(">CRC error (3)</text>"), std::string::npos);
  std::size_t cells = 0;
  for (std::size_t at = svg.find("<title>cylinder "); at != std::string::npos; at = svg.find("<title>cylinder ", at + 1)) {
    ++cells;
  }
  EXPECT_EQ(cells, kCases.size());
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

}  // namespace
}  // namespace td0::cli
