/*
 * Checks how a GatheringStream collects short writes into blocks before passing them to another
 * stream. A counting output behind it records the bytes it receives and the number of calls, and
 * can be given limited room to act as a full target. Data goes from numbered pieces through the
 * gathering stream to that output, and bytes may wait in the block until Flush, so the contents
 * are compared only after it.
 */
#include "stream/gathering_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "stream/memory_stream.h"

namespace td0 {
namespace {

// Keeps what it is given, up to `room` bytes, and counts the writes.
class CountingOutput final : public Stream {
 public:
  explicit CountingOutput(std::size_t room) : room_(room) {}
  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void* buffer, std::size_t count) override {
    ++writes;
    // The stored size never exceeds room_, because each write is cut to what is left, so the
    // subtraction cannot wrap. A full output takes 0 bytes but still counts the call.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, room_ - bytes.Size()));
    return bytes.Write(buffer, n);
  }
  std::uint64_t Position() const override { return bytes.Position(); }
  void SetPosition(std::uint64_t) override {}
  std::uint64_t Size() const override { return bytes.Size(); }
  void SetSize(std::uint64_t) override {}

  MemoryStream bytes;
  std::size_t writes = 0;

 private:
  std::size_t room_;
};

// Values wrap after 255. Starting each piece at a different number makes lost or reordered pieces
// visible.
std::vector<std::uint8_t> Numbered(std::size_t n, unsigned from) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(from + i);
  return v;
}

TEST(GatheringStream, PassesShortWritesOnInBlocksAndLongOnesAsTheyAre) {
  CountingOutput out(SIZE_MAX);
  GatheringStream gathered(out);
  std::vector<std::uint8_t> all;
  for (unsigned i = 0; i < 3000; ++i) {
    const auto piece = Numbered(100, i);
    ASSERT_EQ(gathered.Write(piece.data(), piece.size()), piece.size());
    all.insert(all.end(), piece.begin(), piece.end());
  }
  // One byte more than a block, so it cannot be gathered whole. The short bytes still waiting must
  // go out before it to keep the order.
  const auto whole = Numbered(GatheringStream::kBlockSize + 1, 7);
  ASSERT_EQ(gathered.Write(whole.data(), whole.size()), whole.size());
  all.insert(all.end(), whole.begin(), whole.end());
  ASSERT_TRUE(gathered.Flush());
  EXPECT_EQ(std::vector<std::uint8_t>(out.bytes.Data().begin(), out.bytes.Data().end()), all);
  EXPECT_EQ(gathered.written(), all.size());
  // 300,000 short bytes in 64 KiB blocks (5), then the long write (1).
  EXPECT_EQ(out.writes, 6u);
}

TEST(GatheringStream, StopsOnceTheOutputTakesLess) {
  CountingOutput out(10000);
  GatheringStream gathered(out);
  const auto piece = Numbered(1000, 0);
  std::size_t taken = 0;
  for (int i = 0; i < 200; ++i) taken += gathered.Write(piece.data(), piece.size());
  // Taken until the first block went out and fell short; refused from then on,
  // nothing more passed on.
  EXPECT_EQ(taken, GatheringStream::kBlockSize / 1000 * 1000);
  const std::size_t writes = out.writes;
  EXPECT_EQ(writes, 1u);
  EXPECT_EQ(gathered.Write(piece.data(), piece.size()), 0u);
  EXPECT_FALSE(gathered.Flush());
  EXPECT_FALSE(gathered.complete());
  EXPECT_EQ(out.writes, writes);
  // Counts what the output really took, not the 65,000 bytes accepted from the caller.
  EXPECT_EQ(gathered.written(), 10000u);
}

}  // namespace
}  // namespace td0
