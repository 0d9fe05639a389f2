#include "teledisk/lzhuf_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The number of equal bytes at the start of two words Load64 read.
unsigned EqualBytes(std::uint64_t difference) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<unsigned>(std::countr_zero(difference)) / 8;
  } else {
    return static_cast<unsigned>(std::countl_zero(difference)) / 8;
  }
}

}  // namespace

static_assert(sizeof(LzhufTokenWriter) < 7 * 1024);
static_assert(sizeof(LzhufEncoder) < 96 * 1024);

void LzhufTokenWriter::Start(Stream& output) {
  tree_.Reset();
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
  pending_ = (pending_ << count) | value;
  pending_count_ += count;
  bit_total_ += count;
  if (pending_count_ < 32) return;
  pending_count_ -= 32;
  if (block_used_ + 4 > block_.size()) FlushBlock();
  const auto word = static_cast<std::uint32_t>(pending_ >> pending_count_);
  block_[block_used_] = static_cast<std::uint8_t>(word >> 24);
  block_[block_used_ + 1] = static_cast<std::uint8_t>(word >> 16);
  block_[block_used_ + 2] = static_cast<std::uint8_t>(word >> 8);
  block_[block_used_ + 3] = static_cast<std::uint8_t>(word);
  block_used_ += 4;
}

inline void LzhufTokenWriter::PutSymbol(unsigned symbol) {
  // The code from the leaf up: each position's own parity is its bit. The
  // positions go into the path from its end, so that it runs root first.
  // Codes are at most 21 bits (LzhufCodeTree): 32 positions always hold them.
  std::array<std::uint16_t, 32> path;
  unsigned n = static_cast<unsigned>(path.size());
  std::uint32_t code = 0;
  unsigned c = tree_.Leaf(symbol);
  while (c != kRoot && n > 0) {
    path[--n] = static_cast<std::uint16_t>(c);
    code |= (c & 1u) << (path.size() - 1 - n);
    c = tree_.Parent(c);
  }
  const auto depth = static_cast<unsigned>(path.size()) - n;
  PutBits(code, depth);
  tree_.Update(symbol, path.data() + n, depth);
}

void LzhufTokenWriter::PutLiteral(std::uint8_t byte) { PutSymbol(byte); }

bool LzhufTokenWriter::PutMatch(unsigned length, unsigned distance) {
  if (length < kMinMatch || length > kMaxMatch || distance > kMaxDistance) return false;
  PutSymbol(kLiteralCount + length - kMinMatch);
  const PrefixCode prefix = kDistancePrefix[distance >> 6];
  PutBits((std::uint32_t{prefix.code} << 6) | (distance & 63u), prefix.length + 6u);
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
    if (below - kNodes < kLiteralCount) continue;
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
    const unsigned count = spare + (padding == LzhufPadding::kSpareByte ? 8 : 0);
    std::uint32_t bits = 0;
    // Some path of up to 15 bits always completes no token: a match's leaf
    // with a whole distance (14 bits at most) after it is a child of the
    // root, which has one leaf child at most; the path to any other match
    // reaches it with fewer bits left, or passes an inner node at the last bit.
    if (count > 0 && padding != LzhufPadding::kZeros) SparePath(kRoot, count, bits);
    PutBits(bits, count);
    bit_total_ -= count;
  }
  for (unsigned left = pending_count_; left > 0; left -= 8) {
    if (block_used_ == block_.size()) FlushBlock();
    block_[block_used_++] = static_cast<std::uint8_t>(pending_ >> (left - 8));
  }
  pending_count_ = 0;
  FlushBlock();
  output_ = nullptr;
  return accepted_;
}

// The encoder.

void LzhufEncoder::Reset(std::span<const std::uint8_t> input) {
  input_ = input;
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
  previous_.fill(nowhere);
}

void LzhufEncoder::Refill() {
  if (at_ > kRingSize) {
    const std::uint32_t drop = at_ - kRingSize;
    std::memmove(buffer_.data(), buffer_.data() + drop, filled_ - drop);
    base_ += drop;
    at_ -= drop;
    filled_ -= drop;
  }
  const std::size_t room = kBufferSize - kSlack - filled_;
  const std::size_t n = std::min(room, input_.size() - taken_);
  if (n > 0) std::memcpy(buffer_.data() + filled_, input_.data() + taken_, n);
  taken_ += n;
  filled_ += static_cast<std::uint32_t>(n);
  // Bytes past the input compare and hash as zeros, whatever a previous
  // input left there.
  std::fill(buffer_.begin() + filled_, buffer_.begin() + std::min<std::size_t>(filled_ + kMaxMatch + kSlack, kBufferSize),
            std::uint8_t{0});
}

inline std::uint32_t LzhufEncoder::Hash(std::uint32_t index) const {
  const std::uint32_t key = buffer_[index] | (buffer_[index + 1] << 8) | (buffer_[index + 2] << 16);
  return (key * 2654435761u) >> (32 - kHashBits);
}

inline void LzhufEncoder::Insert(std::uint32_t index) {
  const std::uint32_t h = Hash(index);
  const std::uint32_t position = base_ + index;
  previous_[position & (kRingSize - 1)] = head_[h];
  head_[h] = position;
}

inline std::uint32_t LzhufEncoder::MatchLength(std::uint32_t from, std::uint32_t at, std::uint32_t limit) const {
  // Bytes past `at` may be the match's own: the decoder copies byte by byte.
  std::uint32_t n = 0;
  while (n < limit) {
    const std::uint64_t x = Load64(buffer_.data() + from + n) ^ Load64(buffer_.data() + at + n);
    if (x != 0) return std::min(limit, n + EqualBytes(x));
    n += 8;
  }
  return limit;
}

LzhufEncoder::Match LzhufEncoder::Find(std::uint32_t index, std::uint32_t limit) const {
  constexpr unsigned kChainLimit = 256;
  Match best;
  if (limit < kMinMatch) return best;
  const std::uint32_t position = base_ + index;
  std::uint32_t candidate = head_[Hash(index)];
  std::uint32_t best_length = kMinMatch - 1;
  for (unsigned chain = 0; chain < kChainLimit; ++chain) {
    const std::uint32_t back = position - candidate;
    if (back - 1 >= kRingSize) break;
    const std::uint32_t from = index - back;
    // The byte that would make it longer than the best so far, first.
    if (buffer_[from + best_length] == buffer_[index + best_length]) {
      const std::uint32_t length = MatchLength(from, index, limit);
      if (length > best_length) {
        best_length = length;
        best = {length, back};
        if (length == limit) break;
      }
    }
    const std::uint32_t next = previous_[candidate & (kRingSize - 1)];
    // Older, or a slot since taken by a newer position: the chain ends.
    if (position - next <= back) break;
    candidate = next;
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
    if (filled_ - at_ < kMaxMatch + 2 && taken_ < input_.size()) {
      Refill();
    }
    if (at_ >= filled_) break;
    if (!found) {
      match = Find(at_, limit_at(at_));
      Insert(at_);
    }
    found = false;
    if (match.length < kMinMatch) {
      writer_.PutLiteral(buffer_[at_]);
      ++at_;
      continue;
    }
    // Put off by a byte when the next byte starts a longer match.
    if (match.length < kMaxMatch && at_ + 1 < filled_) {
      const Match next = Find(at_ + 1, limit_at(at_ + 1));
      Insert(at_ + 1);
      if (next.length > match.length) {
        writer_.PutLiteral(buffer_[at_]);
        ++at_;
        match = next;
        found = true;
        continue;
      }
      writer_.PutMatch(match.length, match.back - 1);
      for (std::uint32_t k = 2; k < match.length; ++k) Insert(at_ + k);
    } else {
      writer_.PutMatch(match.length, match.back - 1);
      for (std::uint32_t k = 1; k < match.length; ++k) Insert(at_ + k);
    }
    at_ += match.length;
  }
}

std::uint64_t LzhufEncoder::Compress(std::span<const std::uint8_t> input, Stream& output, LzhufPadding padding) {
  writer_.Start(output);
  Reset(input);
  Refill();
  // The reset ring's spaces are there to be matched from the first byte on.
  for (std::uint32_t i = kRingSize - kRingStart; i < kRingSize; ++i) Insert(i);
  Parse();
  input_ = {};
  return writer_.Finish(padding);
}

}  // namespace td0
