// Compression into the LZSS-Huffman stream of "td" images from version 2.0
// on, the exact inverse of LzhufDecoder (lzhuf.h states the format): the
// same ring with its reset contents and starting position, matches of 3 to
// 60 bytes, the adaptive code tree counted after every symbol as the decoder
// counts it (LzhufCodeTree, shared with the decoder), the distance prefix
// code, bits most significant first.
//
// The end of the stream: the decoder goes on while bits remain, so zeros in
// the spare bits of the last byte may decode as one more literal, which
// Teledisk's own streams show as a few bytes past the data. The writer pads
// instead with bits that complete no token (zeros where they do not), so
// the stream expands to exactly what was coded. By default it adds two
// whole bytes of such bits as well: MAME's floptool, for one, never ends on
// a stream with fewer than about two bytes past the last byte its tokens
// need (one byte is enough for some streams, not for others). (What it
// wants of a Teledisk image besides, a byte of data after the end marker,
// image_compression.h adds.)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "stream/stream.h"
#include "teledisk/lzhuf_tree.h"

namespace td0 {

enum class LzhufPadding {
  // The spare bits of the last byte complete no token: zeros unless zeros
  // would decode as one more literal, else the lowest bits that do not.
  kNoExtraToken,
  // The same over the spare bits and two more bytes; one more byte where no
  // code is long enough to leave two bytes unfinished (a tree with no
  // match code of nine bits or more, as early in a stream).
  kSpareBytes,
  // Zeros in the spare bits, as Teledisk pads: a literal may follow the data.
  kZeros,
};

// Codes tokens one after another into a stream: the tree and the bit
// packing, without a parse. Under 8 KiB, fixed; nothing is allocated.
class LzhufTokenWriter {
 public:
  static constexpr unsigned kMinMatch = 3;
  static constexpr unsigned kMaxMatch = 60;
  static constexpr unsigned kMaxDistance = 4095;

  // Starts a stream (the tree reset), written to output from its position on.
  void Start(Stream& output);
  void PutLiteral(std::uint8_t byte);
  // A match of `length` bytes (3..60) copied from distance + 1 (1..4096)
  // bytes back; false, and nothing coded, for a length or distance outside
  // those.
  bool PutMatch(unsigned length, unsigned distance);
  // Pads the stream and writes what is left; it ends here and Start begins
  // the next. A stream without a token is no bytes, whatever the padding.
  // Returns the bytes output accepted for the whole stream.
  std::uint64_t Finish(LzhufPadding padding = LzhufPadding::kSpareBytes);

  // Bits coded since Start, padding excluded.
  std::uint64_t BitCount() const { return bit_total_; }
  // The length of the code `symbol` has now (0..255 literals, 256..313 the
  // matches of 3..60 bytes).
  unsigned CodeLength(unsigned symbol) const;
  // The bits of a match's distance: its prefix and the six low bits.
  static unsigned DistanceBits(unsigned distance);
  const LzhufCodeTree& Tree() const { return tree_; }

 private:
  // The encoder's parse puts its literals through PutSymbol, inlined.
  friend class LzhufEncoder;
  static constexpr std::size_t kOutputBlockSize = 2048;

  void PutSymbol(unsigned symbol);
  // At most 32 bits, `value`'s low `count`, the first to go out lowest (as
  // they are gathered; the stream has the first highest in each byte).
  void PutBits(std::uint32_t value, unsigned count);
  void FlushBlock();
  // The lowest `count` bits (1..15) that, taken from `node` on, complete no
  // token: they end inside a code, or inside the distance of a match. Appends
  // them to `bits`; false when there are none below `node`.
  bool SparePath(unsigned node, unsigned count, std::uint32_t& bits) const;

  LzhufCodeTree tree_;
  // The path of the symbol being coded, at its end, for the tree's update.
  alignas(16) std::array<std::uint16_t, 32> path_{};
  std::array<std::uint8_t, kOutputBlockSize> block_{};
  std::size_t block_used_ = 0;
  // The pending bits, the oldest lowest; fewer than 32 of them.
  std::uint64_t pending_ = 0;
  unsigned pending_count_ = 0;
  std::uint64_t bit_total_ = 0;
  std::uint64_t accepted_ = 0;
  Stream* output_ = nullptr;
};

// The whole compression: a parse of the input into literals and matches,
// then the tokens coded. Every match is the longest the ring holds within
// the search's reach (hash chains over three-byte prefixes), and one is put
// off by a byte when the match from the next byte is longer. Matches reach
// back over the input and the reset ring's spaces, never into its zeros, as
// Teledisk's streams do.
//
// One object compresses any number of inputs, one at a time; its working
// state is fixed (under 192 KiB: the history and lookahead buffer, the hash
// chains, the token writer), reset by each call. Nothing is allocated; time
// is linear in the input (the search is bounded at every byte).
class LzhufEncoder {
 public:
  // Compresses all of `input` and writes the stream to output from its
  // position on, padded as asked; an empty input writes nothing. Expanded
  // by LzhufDecoder with the stream's size, it gives `input` exactly (with
  // kZeros, possibly followed by a byte or two). Returns the bytes output
  // accepted.
  std::uint64_t Compress(std::span<const std::uint8_t> input, Stream& output,
                         LzhufPadding padding = LzhufPadding::kSpareBytes);
  // The same over the pieces joined in order, as one input (one stream), so
  // that an input lying in several places need not be gathered first.
  std::uint64_t Compress(std::span<const std::span<const std::uint8_t>> pieces, Stream& output,
                         LzhufPadding padding = LzhufPadding::kSpareBytes);

 private:
  static constexpr std::uint32_t kRingSize = 4096;
  static constexpr std::uint32_t kRingStart = 4036;
  static constexpr std::uint32_t kMaxMatch = LzhufTokenWriter::kMaxMatch;
  static constexpr std::uint32_t kMinMatch = LzhufTokenWriter::kMinMatch;
  // Input taken into the buffer at a time, after the history kept.
  static constexpr std::uint32_t kBlockSize = 1u << 15;
  // Room past the last byte for comparisons eight bytes at a time.
  static constexpr std::uint32_t kSlack = 8;
  static constexpr std::uint32_t kBufferSize = kRingSize + kBlockSize + kMaxMatch + 4 + kSlack;
  // Eight heads to a string the ring holds: chains hold few of other prefixes.
  static constexpr unsigned kHashBits = 15;

  struct Match {
    std::uint32_t length = 0;
    std::uint32_t back = 0;  // 1..4096: the distance + 1
  };

  void Reset(std::span<const std::span<const std::uint8_t>> pieces);
  // Keeps the last 4096 bytes before `at_` and the lookahead, and fills the
  // rest of the buffer from the input.
  void Refill();
  std::uint32_t Hash(std::uint32_t index) const;
  // Enters the string at buffer index `index` (virtual position base_ + index),
  // whose hash is `hash`.
  void Insert(std::uint32_t index, std::uint32_t hash);
  // The longest match for the string at `index` (of hash `hash`), at most
  // `limit` long, if it is longer than `shorter`; else a length of 0.
  Match Find(std::uint32_t index, std::uint32_t hash, std::uint32_t limit, std::uint32_t shorter) const;
  std::uint32_t MatchLength(std::uint32_t from, std::uint32_t at, std::uint32_t limit) const;
  void Parse();

  LzhufTokenWriter writer_;
  // The ring's history (the reset's spaces first) and the input ahead of it.
  std::array<std::uint8_t, kBufferSize> buffer_{};
  // Per hash, the latest position (virtual, counting from the reset ring's
  // oldest byte) whose string has it; per position modulo 4096, how far
  // back the one before it is (over 4096: none within reach).
  std::array<std::uint32_t, std::size_t{1} << kHashBits> head_{};
  std::array<std::uint16_t, kRingSize> previous_{};
  std::span<const std::span<const std::uint8_t>> pieces_;
  std::size_t piece_ = 0;      // the piece the buffer takes from next
  std::size_t taken_ = 0;      // of its bytes, those copied into the buffer
  std::uint32_t refill_at_ = 0;  // at_ from which Refill is due
  std::uint32_t base_ = 0;     // virtual position of buffer_[0]
  std::uint32_t at_ = 0;       // buffer index of the next byte to code
  std::uint32_t filled_ = 0;   // buffer bytes holding input (or the reset ring)
};

}  // namespace td0
