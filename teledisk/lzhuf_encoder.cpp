#include "teledisk/lzhuf_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "stream/byte_order.h"

namespace td0 {

namespace {

constexpr unsigned kLiteralCount = 256;
constexpr unsigned kRoot = LzhufCodeTree::kRootNode;
constexpr unsigned kNodes = LzhufCodeTree::kNodeCount;

struct PrefixCode {
  std::uint8_t code = 0;
  std::uint8_t length = 0;
};

// The code of a distance's high six bits: 1 value of 3 bits, 3 of 4, 8 of 5,
// 12 of 6, 24 of 7, 16 of 8, each length continuing after the last code of
// the shorter one with a 0 appended.
constexpr std::array<PrefixCode, 64> MakeDistancePrefixes() {
  constexpr unsigned kCounts[] = {1, 3, 8, 12, 24, 16};
  std::array<PrefixCode, 64> t{};
  unsigned code = 0, length = 3, high = 0;
  for (const unsigned count : kCounts) {
    for (unsigned n = 0; n < count; ++n, ++code, ++high) {
      t[high] = {static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(length)};
    }
    code <<= 1;
    ++length;
  }
  return t;
}

constexpr std::array<PrefixCode, 64> kDistancePrefix = MakeDistancePrefixes();
static_assert(kDistancePrefix[0].length == 3 && kDistancePrefix[0].code == 0);
static_assert(kDistancePrefix[63].length == 8 && kDistancePrefix[63].code == 0xFF);

constexpr std::uint32_t Reversed(std::uint32_t value, unsigned count) {
  std::uint32_t r = 0;
  for (unsigned i = 0; i < count; ++i) r |= ((value >> i) & 1u) << (count - 1 - i);
  return r;
}

// The writer gathers bits first in the lowest place (see PutBits): each
// byte's bits are turned around as it is written, and multi-bit values are
// given turned around, from these tables for the distances.
template <unsigned kBits>
constexpr std::array<std::uint8_t, 1u << kBits> MakeReversed() {
  std::array<std::uint8_t, 1u << kBits> t{};
  for (unsigned v = 0; v < t.size(); ++v) t[v] = static_cast<std::uint8_t>(Reversed(v, kBits));
  return t;
}
constexpr std::array<std::uint8_t, 256> kReversedByte = MakeReversed<8>();
constexpr std::array<std::uint8_t, 64> kReversedLow = MakeReversed<6>();

constexpr std::array<std::uint8_t, 64> MakeReversedPrefixes() {
  std::array<std::uint8_t, 64> t{};
  for (unsigned h = 0; h < 64; ++h) {
    t[h] = static_cast<std::uint8_t>(Reversed(kDistancePrefix[h].code, kDistancePrefix[h].length));
  }
  return t;
}
constexpr std::array<std::uint8_t, 64> kReversedPrefix = MakeReversedPrefixes();
static_assert(kReversedByte[0x01] == 0x80 && kReversedLow[0x01] == 0x20 && kReversedPrefix[1] == 0x04);

// The number of equal bytes at the start of two words LoadWord64 read.
unsigned EqualBytes(std::uint64_t difference) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<unsigned>(std::countr_zero(difference)) / 8;
  } else {
    return static_cast<unsigned>(std::countl_zero(difference)) / 8;
  }
}

}  // namespace

static_assert(sizeof(LzhufTokenWriter) < 8 * 1024);
static_assert(sizeof(LzhufEncoder) < 192 * 1024);

void LzhufTokenWriter::Start(Stream& output) {
  tree_.Reset();
  path_.fill(0);
  output_ = &output;
  block_used_ = 0;
  pending_ = 0;
  pending_count_ = 0;
  bit_total_ = 0;
  accepted_ = 0;
}

void LzhufTokenWriter::FlushBlock() {
  if (block_used_ > 0) accepted_ += output_->Write(block_.data(), block_used_);
  block_used_ = 0;
}

inline void LzhufTokenWriter::PutBits(std::uint32_t value, unsigned count) {
  pending_ |= std::uint64_t{value} << pending_count_;
  pending_count_ += count;
  bit_total_ += count;
  if (pending_count_ < 32) return;
  pending_count_ -= 32;
  if (block_used_ + 4 > block_.size()) FlushBlock();
  const auto word = static_cast<std::uint32_t>(pending_);
  block_[block_used_] = kReversedByte[word & 0xFF];
  block_[block_used_ + 1] = kReversedByte[(word >> 8) & 0xFF];
  block_[block_used_ + 2] = kReversedByte[(word >> 16) & 0xFF];
  block_[block_used_ + 3] = kReversedByte[word >> 24];
  block_used_ += 4;
  pending_ >>= 32;
}

// Inlined into the parse: a call a symbol costs as much as a tenth of coding it.
__attribute__((always_inline)) inline void LzhufTokenWriter::PutSymbol(unsigned symbol) {
  // The path from the leaf up, put into path_ from its end so that it runs
  // root first. Codes are at most 21 bits (LzhufCodeTree); the room is
  // checked every fourth step. Each position's own parity is its bit.
  std::uint16_t* const end = path_.data() + path_.size();
  std::uint16_t* p = end;
  unsigned c = tree_.Leaf(symbol);
#if defined(__SSE2__)
  const auto step = [&] {
    *--p = static_cast<std::uint16_t>(c);
    c = tree_.Parent(c);
    return c != kRoot;
  };
  while (p - path_.data() >= 4 && step() && step() && step() && step()) {
  }
  const auto depth = static_cast<unsigned>(end - p);
  // The parities gathered at once: each position's lowest bit moved to its
  // sign, the positions narrowed to bytes (keeping the sign) and the signs
  // taken, one bit per position, the path's first in the lowest place.
  // The places before the path's hold earlier paths' positions (or zeros),
  // shifted out.
  const auto* v = reinterpret_cast<const __m128i*>(path_.data());
  const auto signs = [&](unsigned i) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(
        _mm_packs_epi16(_mm_slli_epi16(_mm_load_si128(v + i), 15), _mm_slli_epi16(_mm_load_si128(v + i + 1), 15))));
  };
  std::uint32_t code = signs(2) << 16;
  if (depth > 16) code |= signs(0);
  code >>= 32 - depth;
#else
  std::uint32_t code = 0;
  const auto step = [&] {
    *--p = static_cast<std::uint16_t>(c);
    code = (code << 1) | (c & 1u);
    c = tree_.Parent(c);
    return c != kRoot;
  };
  while (p - path_.data() >= 4 && step() && step() && step() && step()) {
  }
  const auto depth = static_cast<unsigned>(end - p);
#endif
  PutBits(code, depth);
  tree_.Update(symbol, p, depth);
}

void LzhufTokenWriter::PutLiteral(std::uint8_t byte) { PutSymbol(byte); }

bool LzhufTokenWriter::PutMatch(unsigned length, unsigned distance) {
  if (length < kMinMatch || length > kMaxMatch || distance > kMaxDistance) return false;
  PutSymbol(kLiteralCount + length - kMinMatch);
  // The prefix, then the six low bits, each highest bit first.
  const unsigned prefix = kDistancePrefix[distance >> 6].length;
  PutBits(kReversedPrefix[distance >> 6] | (std::uint32_t{kReversedLow[distance & 63u]} << prefix), prefix + 6u);
  return true;
}

unsigned LzhufTokenWriter::CodeLength(unsigned symbol) const {
  unsigned depth = 0;
  for (unsigned c = tree_.Leaf(symbol); c != kRoot; c = tree_.Parent(c)) ++depth;
  return depth;
}

unsigned LzhufTokenWriter::DistanceBits(unsigned distance) {
  return kDistancePrefix[(distance >> 6) & 63].length + 6u;
}

bool LzhufTokenWriter::SparePath(unsigned node, unsigned count, std::uint32_t& bits) const {
  for (unsigned bit = 0; bit < 2; ++bit) {
    const unsigned next = tree_.Child(node) + bit;
    const unsigned below = tree_.Child(next);
    const std::uint32_t with = (bits << 1) | bit;
    if (below < kNodes) {
      std::uint32_t deeper = with;
      if (count == 1 || SparePath(next, count - 1, deeper)) {
        bits = deeper;
        return true;
      }
      continue;
    }
    // A literal would be complete, and output.
    if (LzhufCodeTree::SymbolOf(below) < kLiteralCount) continue;
    // A match's symbol: the bits left must fall short of its distance, the
    // lowest distance code longer than they are, which the prefix order
    // finds first.
    const unsigned rest = count - 1;
    for (const PrefixCode& prefix : kDistancePrefix) {
      const unsigned length = prefix.length + 6u;
      if (length > rest) {
        bits = (with << rest) | ((std::uint32_t{prefix.code} << 6) >> (length - rest));
        return true;
      }
    }
  }
  return false;
}

std::uint64_t LzhufTokenWriter::Finish(LzhufPadding padding) {
  if (bit_total_ > 0) {
    const unsigned spare = (8 - pending_count_ % 8) % 8;
    unsigned count = spare;
    std::uint32_t bits = 0;
    // Some path of up to 15 bits always completes no token: a match's leaf
    // with a whole distance (14 bits at most) after it is a child of the
    // root, which has one leaf child at most; the path to any other match
    // reaches it with fewer bits left, or passes an inner node at the last bit.
    // Two bytes more need a match code long enough, which a tree mostly has.
    if (padding == LzhufPadding::kSpareBytes) {
      count = spare + 16;
      if (!SparePath(kRoot, count, bits)) {
        count = spare + 8;
        SparePath(kRoot, count, bits);
      }
    } else if (count > 0 && padding != LzhufPadding::kZeros) {
      SparePath(kRoot, count, bits);
    }
    PutBits(Reversed(bits, count), count);
    bit_total_ -= count;
  }
  for (; pending_count_ > 0; pending_count_ -= 8) {
    if (block_used_ == block_.size()) FlushBlock();
    block_[block_used_++] = kReversedByte[pending_ & 0xFF];
    pending_ >>= 8;
  }
  FlushBlock();
  output_ = nullptr;
  return accepted_;
}

// The encoder.

void LzhufEncoder::Reset(std::span<const std::span<const std::uint8_t>> pieces) {
  pieces_ = pieces;
  piece_ = 0;
  taken_ = 0;
  // The ring as a reset leaves it, oldest byte first: the 60 zeros at
  // 4036..4095 (never matched), then the spaces at 0..4035; the input
  // follows as ring position 4036 on.
  std::fill(buffer_.begin(), buffer_.begin() + (kRingSize - kRingStart), std::uint8_t{0});
  std::fill(buffer_.begin() + (kRingSize - kRingStart), buffer_.begin() + kRingSize, std::uint8_t{0x20});
  base_ = 0;
  at_ = kRingSize;
  filled_ = kRingSize;
  // Positions no search accepts: more than 4096 back from any before 2^32.
  const std::uint32_t nowhere = 0u - 2 * kRingSize;
  head_.fill(nowhere);
  previous_.fill(static_cast<std::uint16_t>(kRingSize + 1));
}

void LzhufEncoder::Refill() {
  // Whole rings are dropped, so that a buffer index and its position share
  // their place in the ring.
  if (at_ >= 2 * kRingSize) {
    const std::uint32_t drop = (at_ - kRingSize) & ~(kRingSize - 1);
    std::memmove(buffer_.data(), buffer_.data() + drop, filled_ - drop);
    base_ += drop;
    at_ -= drop;
    filled_ -= drop;
  }
  while (piece_ < pieces_.size() && filled_ < kBufferSize - kSlack) {
    const std::span<const std::uint8_t> piece = pieces_[piece_];
    const std::size_t n = std::min<std::size_t>(kBufferSize - kSlack - filled_, piece.size() - taken_);
    if (n > 0) std::memcpy(buffer_.data() + filled_, piece.data() + taken_, n);
    taken_ += n;
    filled_ += static_cast<std::uint32_t>(n);
    if (taken_ == piece.size()) {
      ++piece_;
      taken_ = 0;
    }
  }
  // Due again once the lookahead is short of a match and a byte, while input is left.
  refill_at_ = piece_ < pieces_.size() ? filled_ - (kMaxMatch + 1) : UINT32_MAX;
  // Bytes past the input compare and hash as zeros, whatever a previous
  // input left there.
  std::fill(buffer_.begin() + filled_, buffer_.begin() + std::min<std::size_t>(filled_ + kMaxMatch + kSlack, kBufferSize),
            std::uint8_t{0});
}

inline std::uint32_t LzhufEncoder::Hash(std::uint32_t index) const {
  // The three bytes at `index`, read as one word (the buffer has room past them).
  std::uint32_t word = 0;
  std::memcpy(&word, buffer_.data() + index, sizeof word);
  const std::uint32_t key = std::endian::native == std::endian::little ? word & 0xFFFFFFu : word >> 8;
  return (key * 2654435761u) >> (32 - kHashBits);
}

inline void LzhufEncoder::Insert(std::uint32_t index, std::uint32_t hash) {
  const std::uint32_t position = base_ + index;
  // Any step over 4096 ends a search; the positions before the input's
  // start are far enough back.
  previous_[index & (kRingSize - 1)] = static_cast<std::uint16_t>(std::min(position - head_[hash], kRingSize + 1));
  head_[hash] = position;
}

inline std::uint32_t LzhufEncoder::MatchLength(std::uint32_t from, std::uint32_t at, std::uint32_t limit) const {
  // Bytes past `at` may be the match's own: the decoder copies byte by byte.
  std::uint32_t n = 0;
  while (n < limit) {
    const std::uint64_t x = LoadWord64(buffer_.data() + from + n) ^ LoadWord64(buffer_.data() + at + n);
    if (x != 0) return std::min(limit, n + EqualBytes(x));
    n += 8;
  }
  return limit;
}

inline LzhufEncoder::Match LzhufEncoder::Find(std::uint32_t index, std::uint32_t hash, std::uint32_t limit,
                                              std::uint32_t shorter) const {
  constexpr unsigned kChainLimit = 256;
  Match best;
  if (limit <= shorter) return best;
  const std::uint32_t back = base_ + index - head_[hash];
  if (back > kRingSize) return best;
  // Buffer indexes, signed: a chain's last step may lead before the buffer.
  const auto at = static_cast<std::int32_t>(index);
  const std::int32_t lowest = at - static_cast<std::int32_t>(kRingSize);
  std::uint32_t best_length = shorter;
  // The byte that would make a match longer than the best so far, checked first.
  std::uint8_t want = buffer_[index + best_length];
  unsigned chain = kChainLimit;
  // Every position since 4096 back is entered, so the steps of a chain
  // within that reach are all still in place.
  for (std::int32_t from = at - static_cast<std::int32_t>(back); from >= lowest;
       from -= previous_[static_cast<std::uint32_t>(from) & (kRingSize - 1)]) {
    if (buffer_[static_cast<std::uint32_t>(from) + best_length] == want) {
      const std::uint32_t length = MatchLength(static_cast<std::uint32_t>(from), index, limit);
      if (length > best_length) {
        best_length = length;
        best = {length, static_cast<std::uint32_t>(at - from)};
        if (length == limit) break;
        want = buffer_[index + best_length];
      }
    }
    if (--chain == 0) break;
  }
  return best;
}

void LzhufEncoder::Parse() {
  const auto limit_at = [&](std::uint32_t index) {
    return std::min<std::uint32_t>(kMaxMatch, filled_ - index);
  };
  Match match;
  bool found = false;  // `match` is the one for at_
  while (true) {
    if (at_ >= refill_at_) Refill();
    if (at_ >= filled_) break;
    if (!found) {
      const std::uint32_t hash = Hash(at_);
      match = Find(at_, hash, limit_at(at_), kMinMatch - 1);
      Insert(at_, hash);
    }
    found = false;
    if (match.length < kMinMatch) {
      writer_.PutSymbol(buffer_[at_]);
      ++at_;
      continue;
    }
    // Put off by a byte when the next byte starts a longer match; only a
    // longer one is looked for.
    if (match.length < kMaxMatch && at_ + 1 < filled_) {
      const std::uint32_t hash = Hash(at_ + 1);
      const Match next = Find(at_ + 1, hash, limit_at(at_ + 1), match.length);
      Insert(at_ + 1, hash);
      if (next.length > match.length) {
        writer_.PutSymbol(buffer_[at_]);
        ++at_;
        match = next;
        found = true;
        continue;
      }
      writer_.PutMatch(match.length, match.back - 1);
      for (std::uint32_t k = 2; k < match.length; ++k) Insert(at_ + k, Hash(at_ + k));
    } else {
      writer_.PutMatch(match.length, match.back - 1);
      for (std::uint32_t k = 1; k < match.length; ++k) Insert(at_ + k, Hash(at_ + k));
    }
    at_ += match.length;
  }
}

std::uint64_t LzhufEncoder::Compress(std::span<const std::span<const std::uint8_t>> pieces, Stream& output,
                                     LzhufPadding padding) {
  writer_.Start(output);
  Reset(pieces);
  Refill();
  // The reset ring's spaces are there to be matched from the first byte on.
  for (std::uint32_t i = kRingSize - kRingStart; i < kRingSize; ++i) Insert(i, Hash(i));
  Parse();
  pieces_ = {};
  return writer_.Finish(padding);
}

std::uint64_t LzhufEncoder::Compress(std::span<const std::uint8_t> input, Stream& output, LzhufPadding padding) {
  const std::span<const std::uint8_t> pieces[] = {input};
  return Compress(pieces, output, padding);
}

}  // namespace td0
