// The committed samples under examples/ are what make_examples writes now.
#include <gtest/gtest.h>

#include "teledisk/blob_reader.h"
#include "tests/support/disk_records.h"
#include "tests/support/examples.h"

namespace td0 {
namespace {

TEST(Examples, CommittedFilesMatchTheirBuilders) {
  // Each sample is read from the source tree, so the test sees the committed file, and a mismatch
  // prints the differing bytes.
  for (const auto& [name, bytes] : test::ExampleFiles()) {
    const auto committed = test::ReadFileBytes(std::string(TD0_SOURCE_DIR) + "/examples/" + name);
    EXPECT_TRUE(committed == bytes) << name << " is stale: run make_examples\n"
                                    << test::HexDiff(bytes, committed);
  }
}

TEST(Examples, CompressedSampleHoldsTheSameDisk) {
  const ReadResult plain = ReadTeledisk(test::SampleImage());
  const ReadResult compressed = ReadTeledisk(test::SampleCompressedImage());
  // Without this, two failed reads with equally empty blobs could pass as the same disk.
  ASSERT_TRUE(plain.ok());
  EXPECT_TRUE(compressed.blob == plain.blob);
}

}  // namespace
}  // namespace td0
