/*
 * Checks the texts that describe images, tracks, checks and sector tallies to the user, comparing
 * them word for word with what is expected. The inputs are structs filled in by hand, so no image
 * is read. TwoTracks supplies the disk on which mismatches are placed, and the lambda at builds
 * the irregular tracks, to which each case adds just the fields its misfit needs. A change of
 * wording has to be made here too.
 */
#include "tools/td0/describe.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace td0::cli {
namespace {

TEST(Describe, HexGivesTheDigitsAsked) {
  // Each case pairs a value and its number of digits with the text; short values are padded with
  // zeros and letters are capitals.
  const std::pair<std::pair<unsigned, int>, const char*> cases[] = {
      {{0x1A2B, 4}, "0x1A2B"}, {{0x1A, 2}, "0x1A"}, {{0x05, 2}, "0x05"}, {{0, 4}, "0x0000"}, {{0xFFFF, 4}, "0xFFFF"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(Hex(value.first, value.second), text);
}

TEST(Describe, NamesCompressionsAndSectorFlags) {
  EXPECT_STREQ(CompressionName(Compression::kNone), "none");
  EXPECT_STREQ(CompressionName(Compression::kLzssHuffman), "LZSS-Huffman");
  EXPECT_STREQ(CompressionName(Compression::kLzw), "LZW");

  // Keyed by bit, so the order of kSectorFlags does not matter here, but a missing, extra or
  // renamed flag fails the comparison.
  std::map<std::uint8_t, std::pair<std::string, std::string>> names;
  for (const auto& f : kSectorFlags) names[f.bit] = {f.name, f.token};
  EXPECT_EQ(names, (std::map<std::uint8_t, std::pair<std::string, std::string>>{
                       {0x01, {"duplicate", "duplicate"}},
                       {0x02, {"data CRC error", "crc-error"}},
                       {0x04, {"deleted data", "deleted"}},
                       {0x10, {"skipped (not allocated)", "skipped"}},
                       {0x20, {"ID without data", "no-data"}},
                       {0x40, {"data without ID", "no-id"}}}));
  // The named bits add up to 0x77, which leaves 0x80 and 0x08 without a name: 0x8B keeps 0x88 of
  // its bits.
  EXPECT_EQ(UnnamedSectorFlags(0x8B), 0x88);
  EXPECT_EQ(UnnamedSectorFlags(0x77), 0x00);
}

// A disk of two tracks, the second with sector 5 twice.
DiskImage TwoTracks() {
  DiskImage disk;
  TrackInfo& first = disk.tracks.emplace_back();
  first.cylinder = 2;
  first.side = 1;
  first.sectors.resize(1);
  first.sectors[0].id_sector = 7;
  // Adding a second track may move the first, so the reference first is not used from here on.
  TrackInfo& second = disk.tracks.emplace_back();
  second.cylinder = 0;
  // The top bit marks single density and is kept out of the side number, so 0x80 reads as side 0.
  second.side = 0x80;
  second.sectors.resize(3);
  second.sectors[0].id_sector = 5;
  second.sectors[1].id_sector = 6;
  second.sectors[2].id_sector = 5;
  return disk;
}

TEST(Describe, PlacesEachMismatchAndGivesItsValues) {
  using Place = CheckMismatch::Place;
  const DiskImage disk = TwoTracks();
  // A mismatch holds indexes into the disk, not cylinder or sector numbers: track 0 is cylinder 2,
  // and sector entry 0 there has the ID 7. Image header and comment checks are shown with four
  // digits, those of tracks and sector data with two. The entry is counted from 1, so index 2
  // reads "entry 3", and it appears only where the ID occurs more than once in the track.
  const std::pair<CheckMismatch, const char*> cases[] = {
      {{Place::kHeader, 0, 0, {0x1234, 0x5678}}, "image header: check stored 0x1234, computed 0x5678"},
      {{Place::kComment, 0, 0, {0x00AB, 0x0C0D}}, "comment: check stored 0x00AB, computed 0x0C0D"},
      {{Place::kTrack, 0, 0, {0xBD, 0xBC}}, "cylinder 2 side 1: track header check stored 0xBD, computed 0xBC"},
      {{Place::kTrack, 1, 0, {0x01, 0x02}},
       "cylinder 0 side 0 (single density): track header check stored 0x01, computed 0x02"},
      {{Place::kSectorData, 0, 0, {0x12, 0x5A}}, "cylinder 2 side 1 sector 7: data check stored 0x12, computed 0x5A"},
      // Repeated IDs are told apart by their place in the track.
      {{Place::kSectorData, 1, 2, {0x12, 0x5A}},
       "cylinder 0 side 0 (single density) sector 5 (entry 3 of the track): data check stored 0x12, computed 0x5A"},
      {{Place::kSectorData, 1, 1, {0x00, 0xFF}},
       "cylinder 0 side 0 (single density) sector 6: data check stored 0x00, computed 0xFF"},
  };
  for (const auto& [mismatch, text] : cases) EXPECT_EQ(DescribeMismatch(disk, mismatch), text);
  EXPECT_EQ(DescribeTrack(disk.tracks[0]), "cylinder 2 side 1");
  EXPECT_EQ(DescribeTrack(disk.tracks[1]), "cylinder 0 side 0 (single density)");
}

TEST(Describe, IdRanges) {
  // Only an unbroken run becomes a range; one gap and the IDs are listed singly. A lone ID is a
  // run that starts and ends with itself, hence "7-7".
  const std::pair<std::vector<std::uint8_t>, const char*> cases[] = {
      {{}, "none"}, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, "1-9"}, {{1, 3, 5}, "1,3,5"}, {{7}, "7-7"}, {{0, 255}, "0,255"},
  };
  for (const auto& [ids, text] : cases) EXPECT_EQ(IdRange(ids), text);
}

TEST(Describe, SaysWhyATrackBreaksTheGrid) {
  // Sets what every misfit has in common; the fields a misfit does not use keep their defaults.
  const auto at = [](unsigned cylinder, unsigned head, Misfit misfit) {
    IrregularTrack t;
    t.cylinder = cylinder;
    t.head = head;
    t.misfit = misfit;
    return t;
  };
  IrregularTrack missing = at(1, 0, Misfit::kSectorCount);
  missing.ids = {1, 3};
  missing.expected_ids = {1, 2, 3};
  IrregularTrack extra = at(2, 1, Misfit::kSectorCount);
  extra.ids = {11, 12, 13, 14};
  extra.expected_ids = {11, 12, 13};
  // A single sector, to check that the count takes the singular.
  IrregularTrack lone = at(4, 0, Misfit::kSectorCount);
  lone.ids = {1};
  lone.expected_ids = {1, 2};
  // As many IDs as expected but different ones, so the text names the IDs and not the counts.
  IrregularTrack other = at(1, 1, Misfit::kSectorIds);
  other.ids = {21, 22, 23};
  other.expected_ids = {11, 12, 13};
  IrregularTrack scattered = at(3, 0, Misfit::kSectorIds);
  scattered.ids = {1, 3, 5};
  scattered.expected_ids = {1, 2, 3};
  // Size codes are shown as bytes: 128 << 1 is 256, and 128 << 0 is 128.
  IrregularTrack larger = at(0, 0, Misfit::kSectorSize);
  larger.sector = 2;
  larger.size_code = 1;
  larger.expected_size_code = 0;
  // Size code 9 is above the largest that carries data, so the code itself is shown; the expected
  // code 2 still reads as 512 bytes.
  IrregularTrack no_data_size = at(0, 1, Misfit::kSectorSize);
  no_data_size.sector = 9;
  no_data_size.size_code = 9;
  no_data_size.expected_size_code = 2;
  IrregularTrack twice = at(1, 0, Misfit::kSectorTwice);
  twice.sector = 2;
  IrregularTrack repeated = at(5, 1, Misfit::kRepeated);
  repeated.appearances = 2;
  const std::pair<IrregularTrack, const char*> cases[] = {
      {missing, "cylinder 1 side 0: 2 sectors where the others have 3"},
      {extra, "cylinder 2 side 1: 4 sectors where the others have 3"},
      {lone, "cylinder 4 side 0: 1 sector where the others have 2"},
      {other, "cylinder 1 side 1: sector IDs 21-23 where the others have 11-13"},
      {scattered, "cylinder 3 side 0: sector IDs 1,3,5 where the others have 1-3"},
      {larger, "cylinder 0 side 0: sector 2 has 256 bytes, not 128 bytes"},
      {no_data_size, "cylinder 0 side 1: sector 9 has size code 9, not 512 bytes"},
      {twice, "cylinder 1 side 0: sector 2 appears twice"},
      {at(1, 1, Misfit::kNoSectors), "cylinder 1 side 1: holds no sectors"},
      {repeated, "cylinder 5 side 1: appears 2 times"},
  };
  for (const auto& [track, text] : cases) EXPECT_EQ(DescribeIrregularTrack(track), text);
  EXPECT_EQ(DescribeGridPlace({1, 1, 9}), "cylinder 1 side 1 sector 9");
}

TEST(Describe, CountsFilledAndLeftOutSectorsBySideAndNamesTheirTracks) {
  using formats::RawTrackTally;
  // Each tally holds cylinder, side, sectors filled and sectors left out. Side 1 has 9 + 9 + 9 + 3
  // = 30 filled and 2 left out; side 0 has 1 filled and 1 + 1 = 2 left out.
  const std::vector<RawTrackTally> tallies = {
      {0, 0, 0, 1}, {0, 1, 9, 0}, {1, 0, 0, 1}, {1, 1, 9, 0}, {2, 1, 9, 0}, {5, 1, 3, 2}, {6, 0, 1, 0}};
  EXPECT_EQ(FillText(tallies, 0xE5),
            "31 sectors filled with 0xE5 (side 0: 1, side 1: 30), 4 sectors left out (side 0: 2, side 1: 2)");
  // Cylinders next to each other join into a range, while a lone one stays a single number, unlike
  // in IdRange.
  EXPECT_EQ(TallyTracksText(tallies), "side 0 cylinders 0-1, 6, side 1 cylinders 0-2, 5");
  // A part whose count is zero is dropped, and so is a side with nothing to count.
  EXPECT_EQ(FillText({{3, 0, 1, 0}}, 0), "1 sector filled with 0x00 (side 0: 1)");
  EXPECT_EQ(FillText({{3, 0, 0, 2}}, 0), "2 sectors left out (side 0: 2)");
  EXPECT_EQ(TallyTracksText({{3, 0, 0, 2}}), "side 0 cylinder 3");
  EXPECT_EQ(FillText({}, 0), "");
}

}  // namespace
}  // namespace td0::cli
