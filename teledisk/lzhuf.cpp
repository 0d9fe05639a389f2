#include "teledisk/lzhuf.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "stream/byte_order.h"

namespace td0 {

namespace {

constexpr unsigned kMinMatch = 3;
constexpr unsigned kLiteralCount = 256;

// The prefix code of a distance's high six bits, looked up by the next eight
// bits of the stream: for each byte value, the code that forms its leading
// bits and that code's length.
struct DistanceTables {
  std::array<std::uint8_t, 256> high{};
  std::array<std::uint8_t, 256> length{};
};

constexpr DistanceTables MakeDistanceTables() {
  // How many high values share each code length, from 3 bits to 8.
  constexpr std::pair<unsigned, unsigned> kGroups[] = {{1, 3}, {3, 4}, {8, 5}, {12, 6}, {24, 7}, {16, 8}};
  DistanceTables t;
  unsigned code = 0;
  unsigned high = 0;
  for (const auto& [count, length] : kGroups) {
    for (unsigned n = 0; n < count; ++n, ++code, ++high) {
      for (unsigned b = code << (8 - length); b < (code + 1) << (8 - length); ++b) {
        t.high[b] = static_cast<std::uint8_t>(high);
        t.length[b] = static_cast<std::uint8_t>(length);
      }
    }
    // The next length starts after the last code with a 0 appended.
    code <<= 1;
  }
  return t;
}

constexpr DistanceTables kDistance = MakeDistanceTables();
constexpr auto& kDistanceHigh = kDistance.high;
constexpr auto& kDistanceCodeLength = kDistance.length;

constexpr unsigned CountOf(const std::array<std::uint8_t, 256>& table, unsigned value) {
  unsigned n = 0;
  for (const auto v : table) n += v == value ? 1 : 0;
  return n;
}
static_assert(CountOf(kDistanceHigh, 0) == 32 && CountOf(kDistanceHigh, 3) == 16 &&
              CountOf(kDistanceHigh, 11) == 8 && CountOf(kDistanceHigh, 23) == 4 &&
              CountOf(kDistanceHigh, 47) == 2 && CountOf(kDistanceHigh, 63) == 1);
static_assert(CountOf(kDistanceCodeLength, 3) == 32 && CountOf(kDistanceCodeLength, 4) == 48 &&
              CountOf(kDistanceCodeLength, 5) == 64 && CountOf(kDistanceCodeLength, 6) == 48 &&
              CountOf(kDistanceCodeLength, 7) == 48 && CountOf(kDistanceCodeLength, 8) == 16);

// The eight bytes at p as one number, the first byte highest: one load and
// a byte swap where the compiler offers one.
std::uint64_t LoadBe64(const std::uint8_t* p) {
  std::uint64_t v = 0;
#if defined(__GNUC__)
  v = LoadWord64(p);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
#else
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
#endif
  return v;
}

}  // namespace

static_assert(sizeof(LzhufDecoder) < 17 * 1024);

void LzhufDecoder::ResetDecoder() {
  tree_.Reset();
  // Zeros where only damaged data look or nothing reaches back to (not the
  // last image's bytes), spaces before the first byte.
  std::fill(ring_.begin(), ring_.begin() + kWindowSize, std::uint8_t{0});
  std::fill(ring_.begin() + kWindowSize, ring_.begin() + kRingStart, std::uint8_t{0x20});
  std::fill(ring_.begin() + kRingStart, ring_.end(), std::uint8_t{0});
  flushed_to_ = kRingStart;
  written_ = 0;
  delivered_ = available_ = 0;
}

std::int64_t LzhufDecoder::RefillInputBlock(std::uint32_t next) {
  const std::uint32_t tail = static_cast<std::uint32_t>(kInputBlockSize) - next;
  std::memmove(input_block_.data(), input_block_.data() + next, tail);
  std::size_t end = tail;
  std::int64_t missing = 0;
  const std::uint64_t want = std::min<std::uint64_t>(kInputBlockSize - tail, available_ - delivered_);
  if (want > 0) {
    const std::size_t got = input_->Read(input_block_.data() + tail, static_cast<std::size_t>(want));
    delivered_ += got;
    // An input that gives less than it claimed ends the bytes of this expansion.
    if (got < want) {
      missing = static_cast<std::int64_t>(8 * (available_ - delivered_));
      available_ = delivered_;
    }
    end += got;
  }
  // Past the bytes of this expansion the window is fed zeros.
  std::fill(input_block_.begin() + static_cast<std::ptrdiff_t>(end), input_block_.end(), std::uint8_t{0});
  return missing;
}

// Whole bytes only: the byte after them is or'ed in too, and or'ed again,
// to the same place, by the next refill.
inline void LzhufDecoder::Refill(Cursor& at) {
  if (kInputBlockSize - at.input_next < 8) {
    at.unloaded_bits -= RefillInputBlock(at.input_next);
    at.input_next = 0;
  }
  at.window |= LoadBe64(input_block_.data() + at.input_next) >> at.bit_count;
  const std::uint32_t bytes = (63 - at.bit_count) >> 3;
  at.input_next += bytes;
  at.unloaded_bits -= 8 * static_cast<std::int64_t>(bytes);
  at.bit_count += bytes * 8;
}

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline unsigned LzhufDecoder::DecodeSymbol(Cursor& at, unsigned& node, unsigned& deep) {
  // A refill leaves at least 56 bits: the top levels' and kPathLimit more.
  std::uint64_t window = at.window;
  const unsigned reached = tree_.TopPosition(static_cast<unsigned>(window >> (64 - kTopBits)));
  const std::int16_t* const children = tree_.Children();
  unsigned c = static_cast<unsigned>(children[reached]);
  node = tree_.TopNode(reached);
  if (c >= kNodeCount) {
    // The node's level is its depth (node > 0: no test of zero).
#if defined(__GNUC__)
    const auto length = static_cast<unsigned>(31 - __builtin_clz(node));
#else
    const auto length = static_cast<unsigned>(std::bit_width(node)) - 1;
#endif
    at.window = window << length;
    at.bit_count -= length;
    deep = 0;
    return Tree::SymbolOf(c);
  }
  window <<= kTopBits;
  std::uint16_t* passed = path_.data();
  // One step down: each waits for the one before, so the bit goes into the
  // base, known early, and the step is the load alone, not an add and the
  // load, kept apart from the index by KeepAsWritten.
  const auto step = [&] {
    const auto bit = static_cast<unsigned>(window >> 63);
    window <<= 1;
    *passed++ = static_cast<std::uint16_t>(c + bit);
    const std::int16_t* row = children + bit;
    KeepAsWritten(row);
    c = static_cast<unsigned>(row[c]);
  };
  // Four steps to a check of the path's room; a leaf ends them at any step.
  while (passed + 4 <= path_.data() + kPathLimit) {
    step();
    if (c >= kNodeCount) break;
    step();
    if (c >= kNodeCount) break;
    step();
    if (c >= kNodeCount) break;
    step();
    if (c >= kNodeCount) break;
  }
  while (c < kNodeCount && passed < path_.data() + kPathLimit) step();
  const auto n = static_cast<unsigned>(passed - path_.data());
  at.window = window;
  at.bit_count -= kTopBits + n;
  deep = n;
  // Deeper than any tree this code builds: go on a bit at a time.
  while (c < kNodeCount) {
    if (at.bit_count == 0) Refill(at);
    c = tree_.Child(c + static_cast<unsigned>(at.window >> 63));
    at.window <<= 1;
    --at.bit_count;
    ++deep;
  }
  return Tree::SymbolOf(c);
}

// The prefix code and the six low bits, taken from the window at once: the
// low bits of the first n + 6 bits, where n is the prefix's length.
inline unsigned LzhufDecoder::DecodeMatchDistance(Cursor& at) {
  const auto b = static_cast<unsigned>(at.window >> 56);
  const unsigned bits = kDistanceCodeLength[b] + 6u;
  const auto value = static_cast<unsigned>(at.window >> (64 - bits));
  at.window <<= bits;
  at.bit_count -= bits;
  return kDistanceHigh[b] * 64u + (value & 63u);
}

inline void LzhufDecoder::PutByte(Cursor& at, std::uint8_t byte) {
  ring_[at.ring_position] = byte;
  at.ring_position = (at.ring_position + 1) & kRingMask;
  if (at.ring_position == 0) FlushRing(kRingSize);
}

inline void LzhufDecoder::CopyMatch(Cursor& at, unsigned distance, unsigned length) {
  const std::uint32_t start = (at.ring_position - distance - 1) & kRingMask;
  if (at.ring_position + length < kRingSize && start + length <= kRingSize) {
    // Neither end wraps. In order: a short distance repeats the bytes being
    // written. From 15 on, no byte of a sixteen-byte load is one its store
    // writes, so sixteen go at a time (from 7 on, eight); the bytes a last
    // store writes past the match are older than any distance reaches.
    // Most matches take one round, with no branch on their length.
    std::uint8_t* out = ring_.data() + at.ring_position;
    const std::uint8_t* from = ring_.data() + start;
    at.ring_position += length;
    if (distance >= 15) {
      unsigned k = 0;
      do {
        const std::uint64_t a = LoadWord64(from + k), b = LoadWord64(from + k + 8);
        StoreWord64(out + k, a);
        StoreWord64(out + k + 8, b);
        k += 16;
      } while (k < length);
      return;
    }
    if (distance >= 7) {
      for (unsigned k = 0; k < length; k += 8) StoreWord64(out + k, LoadWord64(from + k));
      return;
    }
    for (unsigned k = 0; k < length; ++k) out[k] = from[k];
    return;
  }
  for (unsigned k = 0; k < length; ++k) PutByte(at, ring_[(start + k) & kRingMask]);
}

void LzhufDecoder::FlushRing(std::uint32_t end) {
  // The output since the last flush lies in one piece: a flush follows every wrap.
  const std::uint32_t n = end - flushed_to_;
  if (n > 0) output_->Write(ring_.data() + flushed_to_, n);
  written_ += n;
  flushed_to_ = end & kRingMask;
}

// Its loop is the whole of a compressed load, and its speed hangs on where
// it falls: started 32 bytes past a 64-byte line it ran 2% slower than on the
// line, so it starts on one whatever code comes before it.
__attribute__((aligned(64))) std::uint32_t LzhufDecoder::ExpandCompressedImage(Stream& output, Stream& input,
                                                                              std::uint32_t compressed_size,
                                                                              std::size_t limit) {
  ResetDecoder();
  if (compressed_size == 0) return 0;
  input_ = &input;
  output_ = &output;
  const std::uint64_t position = input.Position(), size = input.Size();
  available_ = std::min<std::uint64_t>(compressed_size, size > position ? size - position : 0);
  Cursor at;
  at.unloaded_bits = static_cast<std::int64_t>(available_ * 8);
  at.ring_position = kRingStart;
  // The block starts used up: the first refill fills it.
  at.input_next = static_cast<std::uint32_t>(kInputBlockSize);

  while (at.UnconsumedBits() > 0) {
    Refill(at);
    unsigned node = 0, deep = 0;
    const unsigned symbol = DecodeSymbol(at, node, deep);
    tree_.UpdateFromTop(symbol, node, path_.data(), deep);
    if (symbol < kLiteralCount) {
      if (at.UnconsumedBits() < 0) break;  // finished in the zero fill
      if (at.expanded == limit) break;
      PutByte(at, static_cast<std::uint8_t>(symbol));
      ++at.expanded;
      continue;
    }
    // A distance takes at most 14 bits.
    if (at.bit_count < 14) Refill(at);
    const unsigned distance = DecodeMatchDistance(at);
    if (at.UnconsumedBits() < 0) break;
    const unsigned length = symbol - kLiteralCount + kMinMatch;
    if (limit - at.expanded < length) break;
    at.expanded += length;
    CopyMatch(at, distance, length);
  }
  FlushRing(at.ring_position);
  input_ = nullptr;
  output_ = nullptr;
  return written_;
}

}  // namespace td0
