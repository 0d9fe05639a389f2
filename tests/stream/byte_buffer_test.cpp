#include "stream/byte_buffer.h"

#include <gtest/gtest.h>

#include "stream/memory_stream.h"

namespace td0 {
namespace {

// Both growable buffers double their block, but never past the limit while
// the contents fit within it.
TEST(GrowthLimit, StopsDoublingAtTheLimit) {
  ByteBuffer buffer;
  buffer.LimitGrowth(1000);
  MemoryStream stream;
  stream.LimitGrowth(1000);
  const std::uint8_t bytes[300] = {};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(buffer.Reserve(buffer.size() + sizeof bytes));
    buffer.SetSize(buffer.size() + sizeof bytes);
    stream.Write(bytes, sizeof bytes);
  }
  // 300, then 600, then the limit instead of 1200.
  EXPECT_EQ(buffer.capacity(), 1000u);
  EXPECT_EQ(stream.Capacity(), 1000u);
  // Past the limit a buffer takes what it needs and no more.
  ASSERT_TRUE(buffer.Reserve(1300));
  stream.Write(bytes, sizeof bytes);
  stream.Write(bytes, sizeof bytes);
  EXPECT_EQ(buffer.capacity(), 1300u);
  EXPECT_EQ(stream.Capacity(), 1500u);
  EXPECT_EQ(stream.Size(), 1500u);

  ByteBuffer unlimited;
  ASSERT_TRUE(unlimited.Reserve(300));
  ASSERT_TRUE(unlimited.Reserve(301));
  EXPECT_EQ(unlimited.capacity(), 600u);
}

}  // namespace
}  // namespace td0
