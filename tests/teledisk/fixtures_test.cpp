// Loads every real image found beside the project and compares its records
// with the list made by an independent decoder.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <sstream>

#include "teledisk/blob_reader.h"
#include "tests/support/disk_records.h"
#include "tests/support/sha256.h"

namespace td0 {
namespace {

TEST(RealImages, GiveTheExpectedRecords) {
  const std::string dir = test::SharedFixtureDir();
  if (dir.empty()) GTEST_SKIP() << "no real images: ../shared/fixtures/td0 is absent";
  const std::vector<test::NamedImage> images = test::RealImages();
  // Once the fixture directory exists, having no images in it is a failure and no longer a reason
  // to skip.
  ASSERT_FALSE(images.empty());
  int checked = 0;
  for (const auto& [file, image] : images) {
    const std::string name = file.substr(0, file.size() - 4);  // without ".td0"
    SCOPED_TRACE(name);
    ASSERT_GE(image.size(), 12u);
    const ReadResult result = ReadTeledisk(image);
    // The message may be null, hence the empty string in its place.
    ASSERT_TRUE(result.ok()) << (LoadErrorMessage(result.error) ? LoadErrorMessage(result.error) : "");
    bool well_formed = false;
    const auto records = test::ParseDiskBlob(result.blob, &well_formed);
    ASSERT_TRUE(well_formed);

    std::ifstream expected(dir + "/expected/" + name + ".tsv");
    ASSERT_TRUE(expected) << "no expected records";
    std::string line;
    // The first line holds no record and is dropped.
    std::getline(expected, line);
    std::size_t i = 0;
    while (std::getline(expected, line)) {
      // Must come before records[i] is read, since the list may be longer than what was loaded.
      ASSERT_LT(i, records.size()) << "fewer records than expected";
      const auto& r = records[i];
      std::ostringstream got;
      // The int{} casts make the byte fields print as numbers, not as characters. The line must
      // match the list's columns exactly, tabs included, with the sector's data standing as its
      // SHA-256.
      got << int{r.head.cylinder} << '\t' << int{r.head.side} << '\t' << int{r.head.id_cylinder}
          << '\t' << int{r.head.id_side} << '\t' << int{r.head.id_sector} << '\t'
          << int{r.head.size_code} << '\t' << r.head.data_length << '\t' << test::Sha256Hex(r.data);
      ASSERT_EQ(got.str(), line) << "record " << i;
      ++i;
    }
    // The loop ends with the expected list, so surplus records show up only here.
    EXPECT_EQ(i, records.size()) << "more records than expected";
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace td0
