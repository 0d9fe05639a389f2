// The compressing side of the LZSS + adaptive Huffman coding of "td" images
// (version 2.0 on), for making compressed fixtures from readable plain ones.
// It keeps a tree of its own, updated and rebuilt as the decoder does, so a
// stream it writes expands to exactly the tokens it was given.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tests/support/image_builder.h"

namespace td0::test {

// A literal byte, or a match: `length` (3..60) bytes copied from `distance`
// (0..4095) + 1 bytes back in the ring.
struct LzhufToken {
  std::uint16_t symbol = 0;  // 0..255 literal, 256..313 match of length symbol - 253
  std::uint16_t distance = 0;

  static LzhufToken Literal(std::uint8_t byte) { return {byte, 0}; }
  static LzhufToken Match(unsigned length, unsigned distance) {
    return {static_cast<std::uint16_t>(length + 253), static_cast<std::uint16_t>(distance)};
  }
  bool operator==(const LzhufToken&) const = default;
};

// What fills the spare bits of the last byte.
enum class LzhufPadding {
  kZeros,
  // Bits after which no further literal can be decoded within the byte, so
  // the stream expands to exactly its tokens.
  kNoExtraToken,
};

class LzhufEncoder {
 public:
  LzhufEncoder();

  void Put(const LzhufToken& token);
  void Put(std::span<const LzhufToken> tokens);
  // Bits written so far.
  std::uint64_t BitCount() const { return bit_count_; }
  // The stream, its last byte padded.
  Bytes Finish(LzhufPadding padding = LzhufPadding::kNoExtraToken);

  // The count of a symbol's leaf, and of the root.
  std::uint16_t LeafFrequency(unsigned symbol) const;
  std::uint16_t RootFrequency() const { return frequency_[kRoot]; }

 private:
  static constexpr unsigned kSymbols = 314;
  static constexpr unsigned kNodes = 2 * kSymbols - 1;
  static constexpr unsigned kRoot = kNodes - 1;

  void PutBits(std::uint32_t value, unsigned count);
  void PutSymbol(unsigned symbol);
  void Update(unsigned symbol);
  void Rebuild();
  // Appends to `path` bits from `node` that reach depth `depth` without
  // completing a literal; false when there are none.
  bool SparePath(unsigned node, unsigned depth, std::vector<unsigned>& path) const;

  std::vector<std::uint16_t> frequency_;  // kNodes + a sentinel
  std::vector<unsigned> parent_;          // of each position; then the leaf of each symbol
  std::vector<unsigned> child_;           // first child, or kNodes + symbol for a leaf
  Bytes bytes_;
  std::uint64_t bit_count_ = 0;
};

// A greedy LZSS parse of `data` against the ring as an expansion starts it:
// matches reach back over the data and the spaces before them, never into
// the ring's untouched tail.
std::vector<LzhufToken> ParseLzss(std::span<const std::uint8_t> data);

// ParseLzss and LzhufEncoder in one: a stream that expands to exactly `data`.
Bytes CompressLzhuf(std::span<const std::uint8_t> data);

}  // namespace td0::test
