// The real images beside the project: their stored checks are the ones our
// CRC computes, and a load and save keeps their data and checks.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <tuple>

#include "container/container.h"
#include "stream/memory_stream.h"
#include "teledisk/blob_reader.h"
#include "teledisk/blob_writer.h"
#include "tests/support/disk_records.h"
#include "tests/support/image_walk.h"

namespace td0 {
namespace {

using test::WalkedImage;

// Runs `check` on every real image that can be walked; compressed images whose
// expansion is not available yet are skipped with a note.
template <typename Check>
void ForEachImage(Check check) {
  // The skip and the assertions in this function return from it alone, not from the test that
  // called it, so a caller should do nothing after it that relies on the images having been
  // checked.
  const std::vector<test::NamedImage> images = test::RealImages();
  if (images.empty()) GTEST_SKIP() << "no real images: ../shared/fixtures/td0 is absent";
  std::vector<std::string> not_expanded;
  int checked = 0;
  for (const auto& [name, image] : images) {
    SCOPED_TRACE(name);
    const WalkedImage walked = test::WalkImage(image);
    if (walked.status == WalkedImage::kNotExpanded) {
      not_expanded.push_back(name);
      continue;
    }
    ASSERT_EQ(walked.status, WalkedImage::kOk);
    // An assertion that fails inside `check` ends only that call; the loop goes on to the next
    // image, which still counts as checked.
    check(image, walked);
    ++checked;
  }
  if (!not_expanded.empty()) {
    std::cout << "note: " << not_expanded.size() << " compressed images not checked, their expansion gave nothing:";
    for (const auto& name : not_expanded) std::cout << ' ' << name;
    std::cout << '\n';
  }
  // If every image were skipped the test would otherwise pass without having compared anything.
  EXPECT_GT(checked, 0);
}

TEST(RealImages, StoreTheChecksOurCrcComputes) {
  ForEachImage([](const std::vector<std::uint8_t>&, const WalkedImage& walked) {
    EXPECT_EQ(test::CheckMismatches(walked), std::vector<std::string>{});
  });
}

TEST(RealImages, SavedKeepTheirSectorsDataAndChecks) {
  ForEachImage([](const std::vector<std::uint8_t>& image, const WalkedImage& original) {
    const ReadResult loaded = ReadTeledisk(image);
    ASSERT_TRUE(loaded.ok());
    MemoryView input(loaded.blob);
    // The blob opens with a chunk head that the writer does not take, so reading starts just past
    // it.
    input.SetPosition(kChunkHeadSize);
    MemoryStream output;
    ASSERT_EQ(WriteTeledisk(output, input), WriteProblem::kNone);
    const WalkedImage saved = test::WalkImage(output.Data());
    ASSERT_EQ(saved.status, WalkedImage::kOk);
    EXPECT_EQ(test::CheckMismatches(saved), std::vector<std::string>{});

    // The original's sectors with data as a save keeps them: the last of each key.
    using Key = std::tuple<int, int, int>;
    // The values point into `original`, which outlives both maps. Sectors are keyed by the low bit
    // of the side, tracks by the whole side byte; a later entry replaces an earlier one with the
    // same key.
    std::map<Key, const test::WalkedSector*> sectors;
    std::map<std::pair<int, int>, const test::WalkedTrack*> tracks;
    for (const auto& track : original.tracks) {
      tracks[{track.cylinder, track.side}] = &track;
      for (const auto& s : track.sectors) {
        if (s.has_data) sectors[{track.cylinder, track.side & 1, s.id_sector}] = &s;
      }
    }
    std::size_t written = 0, same_count_tracks = 0;
    for (const auto& track : saved.tracks) {
      const auto t = tracks.find({track.cylinder, track.side});
      ASSERT_NE(t, tracks.end()) << "a track the original lacks";
      // The track's check covers its sector count. A save leaves out sectors without data, so a
      // track that lost some has another count and rightly another check; only tracks with equal
      // counts can be compared.
      if (t->second->sector_count == track.sector_count) {
        EXPECT_EQ(track.check, t->second->check) << "cylinder " << int{track.cylinder} << " side " << int{track.side};
        ++same_count_tracks;
      }
      for (const auto& s : track.sectors) {
        const auto o = sectors.find({track.cylinder, track.side & 1, s.id_sector});
        ASSERT_NE(o, sectors.end()) << "a sector the original lacks";
        EXPECT_EQ(s.data, o->second->data);
        EXPECT_EQ(s.data_check, o->second->data_check);
        EXPECT_EQ(std::tie(s.id_cylinder, s.id_side, s.size_code),
                  std::tie(o->second->id_cylinder, o->second->id_side, o->second->size_code));
        ++written;
      }
    }
    // Each saved sector was found in the original above, so equal counts show that none was lost,
    // provided the save wrote no key twice.
    EXPECT_EQ(written, sectors.size());
    // Guards the track comparison above against never having run.
    EXPECT_GT(same_count_tracks, 0u);
  });
}

}  // namespace
}  // namespace td0
