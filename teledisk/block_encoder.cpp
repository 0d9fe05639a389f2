#include "teledisk/block_encoder.h"

#include <algorithm>
#include <deque>

#include "stream/byte_order.h"

namespace td0 {

namespace {

constexpr std::size_t kLongestRun = 255;
constexpr std::uint32_t kLiteralRunHead = 2;  // 00 n
constexpr std::uint32_t kPatternRunSize = 4;  // 01 n pattern[2]

void PutBlockHead(std::vector<std::uint8_t>& out, std::size_t block_length, BlockEncoding encoding) {
  std::uint8_t head[3];
  PutLe16(head, static_cast<std::uint16_t>(block_length));
  head[2] = static_cast<std::uint8_t>(encoding);
  out.insert(out.end(), head, head + 3);
}

bool IsOnePair(std::span<const std::uint8_t> data) {
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  for (std::size_t i = 2; i < data.size(); ++i) {
    if (data[i] != data[i - 2]) return false;
  }
  return true;
}

// Fills cost[i] (the fewest run bytes for data[i..n)) and choice[i] (the
// run to start there: 0 a pattern run of as many pairs as repeat, up to 255;
// L > 0 a literal run of L bytes), from the end backwards. A literal run
// from i costs 2 + L + cost[i + L]: the least of j + cost[j] over the next
// 255 positions, kept in a window of candidates in increasing order.
void PlanRuns(std::span<const std::uint8_t> data, std::span<std::uint32_t> cost, std::span<std::uint32_t> choice,
              std::span<std::uint32_t> pairs) {
  const std::size_t n = data.size();
  cost[n] = 0;
  std::deque<std::size_t> window;  // positions j > i, j + cost[j] increasing
  for (std::size_t i = n; i-- > 0;) {
    const std::size_t j = i + 1;
    while (!window.empty() && window.back() + cost[window.back()] >= j + cost[j]) window.pop_back();
    window.push_back(j);
    if (window.front() > i + kLongestRun) window.pop_front();
    const std::size_t best = window.front();
    cost[i] = static_cast<std::uint32_t>(kLiteralRunHead + best - i + cost[best]);
    choice[i] = static_cast<std::uint32_t>(best - i);

    // Pairs repeating from i on, the pair at i itself included.
    pairs[i] = 0;
    if (i + 1 < n) {
      pairs[i] = 1;
      if (i + 3 < n && data[i] == data[i + 2] && data[i + 1] == data[i + 3]) pairs[i] = pairs[i + 2] + 1;
      const std::size_t k = std::min<std::size_t>(pairs[i], kLongestRun);
      const std::uint32_t pattern = kPatternRunSize + cost[i + 2 * k];
      if (pattern < cost[i]) {
        cost[i] = pattern;
        choice[i] = 0;
      }
    }
  }
}

}  // namespace

BlockEncoding EncodeDataBlock(std::span<const std::uint8_t> data, bool raw_only, std::vector<std::uint8_t>& out,
                              std::vector<std::uint32_t>& scratch) {
  const std::size_t n = data.size();
  if (!raw_only && IsOnePair(data) && n / 2 <= 0xFFFF) {
    PutBlockHead(out, 5, BlockEncoding::kPattern);
    std::uint8_t body[4];
    PutLe16(body, static_cast<std::uint16_t>(n / 2));
    body[2] = data[0];
    body[3] = data[1];
    out.insert(out.end(), body, body + 4);
    return BlockEncoding::kPattern;
  }
  if (!raw_only && n != 0) {
    scratch.resize(3 * n + 1);
    const std::span<std::uint32_t> all(scratch);
    const auto cost = all.first(n + 1), choice = all.subspan(n + 1, n), pairs = all.subspan(2 * n + 1, n);
    PlanRuns(data, cost, choice, pairs);
    // Runs only where they save bytes: a tie keeps the simpler raw block.
    if (cost[0] < n) {
      PutBlockHead(out, 1 + cost[0], BlockEncoding::kRuns);
      for (std::size_t i = 0; i < n;) {
        if (choice[i] == 0) {
          const std::size_t k = std::min<std::size_t>(pairs[i], kLongestRun);
          const std::uint8_t run[4] = {1, static_cast<std::uint8_t>(k), data[i], data[i + 1]};
          out.insert(out.end(), run, run + 4);
          i += 2 * k;
        } else {
          const std::size_t length = choice[i];
          out.push_back(0);
          out.push_back(static_cast<std::uint8_t>(length));
          out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                     data.begin() + static_cast<std::ptrdiff_t>(i + length));
          i += length;
        }
      }
      return BlockEncoding::kRuns;
    }
  }
  PutBlockHead(out, n + 1, BlockEncoding::kRaw);
  out.insert(out.end(), data.begin(), data.end());
  return BlockEncoding::kRaw;
}

}  // namespace td0
