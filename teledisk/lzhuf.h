// Expansion of "td" images from format version 2.0 on: LZSS over a 4096-byte
// ring of recent output, each token a symbol of an adaptive Huffman code.
//
// The stream has no header, length, end code or check value. Bits are taken
// from each byte most significant first, codes follow one another unaligned:
//
//   token    := literal | match
//   literal  := code(symbol 0..255)                    one output byte
//   match    := code(symbol 256..313) distance         symbol - 253 bytes, 3..60
//   distance := prefix(high six bits, 3..8 bits) low six bits
//
// The code of a symbol is its path in a tree of 627 positions kept in
// frequency order (314 leaves, root at 626). After every symbol the leaf's
// count and its ancestors' go up by one, and a node that overtakes its
// neighbours swaps places with the highest node of the old count; when the
// root reaches 32768 the counts are halved and the tree is built anew first.
// A match of distance d copies from d + 1 bytes back in the ring, byte by
// byte, so a short distance repeats the bytes it is writing.
//
// A reset fills ring positions 0..4035 with spaces and 4036..4095 with zeros,
// and starts writing at 4036; only damaged data read the zeros.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "stream/stream.h"
#include "teledisk/lzhuf_tree.h"
#include "teledisk/records.h"

namespace td0 {

// The decoder's working tables: under 17 KiB, fixed, reset by every expansion,
// so one object serves any number of images, one at a time. Nothing is
// allocated while expanding.
class LzhufDecoder {
 public:
  // Expands the compressed_size bytes at input's position, or those that input
  // still holds when it holds fewer, and writes the result to output from its
  // position on. Returns the number of bytes written.
  //
  // Decoding goes on while bits of those bytes remain unconsumed. A token
  // whose symbol or distance needs bits beyond them (zero bits are fed past
  // the end) is not output, and the expansion ends there: every token coded
  // within the bytes reaches output, none decoded from the fill does. Damaged
  // data give wrong bytes, never an access outside the tables. Input is read
  // in blocks and never past compressed_size bytes; it is left at some point
  // after the last byte used. compressed_size 0 reads and writes nothing.
  //
  // At most `limit` bytes are written: a token that would take the output
  // past it is not output, and the expansion ends there. Work is linear in
  // the bytes read and written: about a second at most for the default
  // limit, whatever the input.
  std::uint32_t ExpandCompressedImage(Stream& output, Stream& input, std::uint32_t compressed_size,
                                      std::size_t limit = kMaxExpandedSize);

 private:
  // The ring holds twice the 4096 bytes a distance reaches back, so that
  // the bytes just past the write position are older than any match reads
  // and a copy may write whole words past its end.
  static constexpr std::size_t kWindowSize = 4096;
  static constexpr std::size_t kRingSize = 2 * kWindowSize;
  static constexpr std::uint32_t kRingMask = kRingSize - 1;
  // Writing starts a window on from where a ring of the window's size would
  // (4036, its size less the longest match), so that each byte a distance
  // reaches from there holds what it would hold in that ring.
  static constexpr std::uint32_t kRingStart = kWindowSize + 4036;
  using Tree = LzhufDecoderTree;
  static constexpr std::size_t kNodeCount = Tree::kNodeCount;
  static constexpr std::size_t kRootNode = Tree::kRootNode;
  static constexpr unsigned kTopBits = kLzhufDecoderTopBits;
  static constexpr std::size_t kInputBlockSize = 512;
  // Codes are far shorter (see LzhufCodeTree); a deeper leaf is counted
  // through the parent links instead. The positions past the top levels are
  // noted: with those levels' bits, within the 56 a refill leaves.
  static constexpr std::size_t kPathLimit = std::min<std::size_t>(Tree::kPathLimit, 56 - kTopBits);
  static_assert(kPathLimit <= Tree::kPathLimit);

  // What the loop changes on every token: a local of the expansion, out of
  // reach of the calls out of line (the tree's exchange, a refill, a flush),
  // so that it stays in registers across them.
  struct Cursor {
    // Next unread bit at bit 63; bit_count of them are valid (0..64).
    std::uint64_t window = 0;
    std::uint32_t bit_count = 0;
    // The next byte of input_block_ to take into the window.
    std::uint32_t input_next = 0;
    // Bits of the bytes this expansion may use not yet taken into the window,
    // below zero once the zero fill is taken.
    std::int64_t unloaded_bits = 0;
    std::uint32_t ring_position = 0;
    // Bytes of whole tokens so far, those still in the ring included.
    std::size_t expanded = 0;
    // Bits of this expansion's bytes not yet consumed; below zero once
    // consuming reached into the zero fill. One add, where the loop asks.
    std::int64_t UnconsumedBits() const { return unloaded_bits + bit_count; }
  };

  void ResetDecoder();
  // Moves the block's unread tail, from `next` on, to its front and fills the
  // rest from input, with zeros past the bytes of this expansion. Returns the
  // bits that input failed to give of those it claimed.
  std::int64_t RefillInputBlock(std::uint32_t next);
  // Tops the bit window up to 57..64 bits, a word at a time.
  void Refill(Cursor& at);
  // Reads a code from the window's bits and consumes them; returns the
  // symbol, the heap node its top bits reach (Tree::TopNode), and how many
  // positions past them it noted in path_ (kPathLimit + 1 when more).
  unsigned DecodeSymbol(Cursor& at, unsigned& node, unsigned& deep);
  unsigned DecodeMatchDistance(Cursor& at);
  void PutByte(Cursor& at, std::uint8_t byte);
  void CopyMatch(Cursor& at, unsigned distance, unsigned length);
  // Writes the ring bytes from the last flush up to `end` (kRingSize at a wrap).
  void FlushRing(std::uint32_t end);

  // Sixteen bytes past the ring let a copy load and store sixteen at a time.
  std::array<std::uint8_t, kRingSize + 16> ring_{};
  Tree tree_;
  // The positions below the top levels down to the leaf of the last symbol
  // decoded, as far as kPathLimit.
  std::array<std::uint16_t, kPathLimit> path_{};
  // Input bytes, read in blocks; the window loads eight at a time.
  std::array<std::uint8_t, kInputBlockSize> input_block_{};

  // The ring bytes from here to the cursor's position are not yet written to output.
  std::uint32_t flushed_to_ = 0;
  std::uint32_t written_ = 0;
  // Bytes read from input, and how many this expansion may use.
  std::uint64_t delivered_ = 0;
  std::uint64_t available_ = 0;
  Stream* input_ = nullptr;
  Stream* output_ = nullptr;
};

}  // namespace td0
