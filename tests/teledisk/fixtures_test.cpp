// Loads every real image found beside the project and compares its records
// with the list made by an independent decoder.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <sstream>

#include "teledisk/reader.h"
#include "tests/support/disk_records.h"
#include "tests/support/sha256.h"

namespace td0 {
namespace {

// Compressed images are expanded and compared like the plain ones.
constexpr bool kCompressedImagesExpand = true;

std::vector<std::string> FixtureNames(const std::string& dir) {
  std::vector<std::string> names;
  std::ifstream manifest(dir + "/MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);  // column names
  while (std::getline(manifest, line)) {
    const std::string name = line.substr(0, line.find('\t'));
    if (name.size() > 4) names.push_back(name.substr(0, name.size() - 4));
  }
  return names;
}

TEST(RealImages, GiveTheExpectedRecords) {
  const std::string dir = test::SharedFixtureDir();
  if (dir.empty()) GTEST_SKIP() << "no real images: ../shared/fixtures/td0 is absent";
  const auto names = FixtureNames(dir);
  ASSERT_FALSE(names.empty());
  int checked = 0;
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const auto image = test::ReadFileBytes(dir + "/" + name + ".td0");
    ASSERT_GE(image.size(), 12u);
    if (image[0] == 't' && !kCompressedImagesExpand) continue;
    const ReadResult result = ReadTeledisk(image);
    ASSERT_TRUE(result.ok()) << (LoadErrorMessage(result.error) ? LoadErrorMessage(result.error) : "");
    bool well_formed = false;
    const auto records = test::ParseDiskBlob(result.blob, &well_formed);
    ASSERT_TRUE(well_formed);

    std::ifstream expected(dir + "/expected/" + name + ".tsv");
    ASSERT_TRUE(expected) << "no expected records";
    std::string line;
    std::getline(expected, line);
    std::size_t i = 0;
    while (std::getline(expected, line)) {
      ASSERT_LT(i, records.size()) << "fewer records than expected";
      const auto& r = records[i];
      std::ostringstream got;
      got << int{r.head.cylinder} << '\t' << int{r.head.side} << '\t' << int{r.head.id_cylinder}
          << '\t' << int{r.head.id_side} << '\t' << int{r.head.id_sector} << '\t'
          << int{r.head.size_code} << '\t' << r.head.data_length << '\t' << test::Sha256Hex(r.data);
      ASSERT_EQ(got.str(), line) << "record " << i;
      ++i;
    }
    EXPECT_EQ(i, records.size()) << "more records than expected";
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace td0
