// LZSS-Huffman streams token by token, for tests: the real token writer
// (teledisk/lzhuf_encoder.h) behind a test's interface, the greedy parse the
// committed samples and seed corpora were made with, and a reader that
// turns a stream back into its tokens.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "stream/memory_stream.h"
#include "teledisk/lzhuf_encoder.h"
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

using LzhufPadding = td0::LzhufPadding;

// Tokens as given, coded by td0::LzhufTokenWriter.
class LzhufEncoder {
 public:
  LzhufEncoder();
  LzhufEncoder(const LzhufEncoder&) = delete;
  LzhufEncoder& operator=(const LzhufEncoder&) = delete;

  // std::invalid_argument for a symbol or distance out of range.
  void Put(const LzhufToken& token);
  void Put(std::span<const LzhufToken> tokens);
  // Bits written so far.
  std::uint64_t BitCount() const { return writer_.BitCount(); }
  // The stream, its last byte padded. Once only.
  Bytes Finish(LzhufPadding padding = LzhufPadding::kNoExtraToken);

  // The count of a symbol's leaf, and of the root.
  std::uint16_t LeafFrequency(unsigned symbol) const;
  std::uint16_t RootFrequency() const;

 private:
  MemoryStream stream_;
  td0::LzhufTokenWriter writer_;
};

// A greedy LZSS parse of `data` against the ring as an expansion starts it:
// matches reach back over the data and the spaces before them, never into
// the ring's untouched tail.
std::vector<LzhufToken> ParseLzss(std::span<const std::uint8_t> data);

// ParseLzss and LzhufEncoder in one: a stream that expands to exactly `data`.
Bytes CompressLzhuf(std::span<const std::uint8_t> data);

// The tokens of a stream, read as the decoder reads them: while bits remain,
// and none whose symbol or distance needs bits past the end.
std::vector<LzhufToken> ReadLzhufTokens(std::span<const std::uint8_t> stream);

// What tokens stand for, by the plain meaning of a match: each byte copied
// from distance + 1 bytes back, over the output and, before it, the ring as
// a reset leaves it (oldest first: its tail of 60 bytes, `tail` here, zeros
// for the decoder; then 4036 spaces).
Bytes ApplyLzhufTokens(std::span<const LzhufToken> tokens, std::uint8_t tail = 0x00);

}  // namespace td0::test
