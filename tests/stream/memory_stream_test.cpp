#include "stream/memory_stream.h"

#include <gtest/gtest.h>

#include <array>

namespace td0 {
namespace {

TEST(MemoryView, ReadsWhatIsThereAndNoMore) {
  const std::array<std::uint8_t, 5> bytes = {1, 2, 3, 4, 5};
  MemoryView view(bytes);
  std::array<std::uint8_t, 4> buffer = {9, 9, 9, 9};
  EXPECT_EQ(view.Read(buffer.data(), 3), 3u);
  EXPECT_EQ(view.Read(buffer.data(), 4), 2u);
  // The rest of the buffer is left as it was.
  EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{4, 5, 3, 9}));
  EXPECT_EQ(view.Position(), 5u);
  view.SetPosition(1000);
  EXPECT_FALSE(view.Position() < view.Size());
  EXPECT_EQ(view.Read(buffer.data(), 4), 0u);
  EXPECT_TRUE(view.Remaining().empty());
  view.Skip(UINT64_MAX);  // saturates instead of wrapping to the start
  EXPECT_EQ(view.Position(), UINT64_MAX);
  EXPECT_EQ(view.Write(bytes.data(), 2), 0u);
  EXPECT_EQ(view.Size(), 5u);
}

TEST(MemoryStream, GrowsOnWriteAndEmptiesOnSizeZero) {
  MemoryStream s;
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  s.Write(abc, 3);
  s.SetPosition(5);
  s.Write(abc, 1);
  ASSERT_EQ(s.Size(), 6u);
  EXPECT_EQ(s.Data()[3], 0);  // the gap is zeros
  EXPECT_EQ(s.Data()[5], 'a');
  s.SetPosition(1);
  s.Write(abc, 3);  // overwrites in place and grows no further than needed
  EXPECT_EQ(s.Size(), 6u);
  EXPECT_EQ(s.Data()[3], 'c');
  s.SetSize(0);
  EXPECT_EQ(s.Size(), 0u);
  EXPECT_EQ(s.Position(), 0u);
}

}  // namespace
}  // namespace td0
