#include "tests/support/lzhuf_encoder.h"

#include <algorithm>
#include <stdexcept>

namespace td0::test {

namespace {

constexpr unsigned kRingSize = 4096;
constexpr unsigned kRingStart = 4036;
constexpr unsigned kMaxMatch = 60;
constexpr unsigned kMinMatch = 3;

struct PrefixCode {
  std::uint32_t code;
  unsigned length;
};

// The code of a distance's high six bits: 1 value of 3 bits, 3 of 4, 8 of 5,
// 12 of 6, 24 of 7, 16 of 8, each length continuing after the last code of
// the shorter one with a 0 appended.
PrefixCode DistancePrefix(unsigned high) {
  static const unsigned kCounts[] = {1, 3, 8, 12, 24, 16};
  std::uint32_t code = 0;
  unsigned length = 3;
  for (const unsigned count : kCounts) {
    if (high < count) return {code + high, length};
    high -= count;
    code = (code + count) << 1;
    ++length;
  }
  throw std::invalid_argument("distance beyond 4095");
}

}  // namespace

LzhufEncoder::LzhufEncoder()
    : frequency_(kNodes + 1), parent_(kNodes + kSymbols), child_(kNodes) {
  for (unsigned s = 0; s < kSymbols; ++s) {
    frequency_[s] = 1;
    child_[s] = kNodes + s;
    parent_[kNodes + s] = s;
  }
  for (unsigned node = kSymbols, i = 0; node < kNodes; ++node, i += 2) {
    frequency_[node] = static_cast<std::uint16_t>(frequency_[i] + frequency_[i + 1]);
    child_[node] = i;
    parent_[i] = parent_[i + 1] = node;
  }
  frequency_[kNodes] = 0xFFFF;
  parent_[kRoot] = 0;
}

std::uint16_t LzhufEncoder::LeafFrequency(unsigned symbol) const {
  return frequency_[parent_[kNodes + symbol]];
}

void LzhufEncoder::PutBits(std::uint32_t value, unsigned count) {
  for (unsigned i = count; i-- > 0;) {
    if (bit_count_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | 0x80 >> (bit_count_ % 8));
    ++bit_count_;
  }
}

void LzhufEncoder::PutSymbol(unsigned symbol) {
  // The path from the root, gathered from the leaf upwards.
  std::vector<unsigned> bits;
  for (unsigned node = parent_[kNodes + symbol]; node != kRoot; node = parent_[node]) {
    bits.push_back(node - child_[parent_[node]]);
  }
  for (auto it = bits.rbegin(); it != bits.rend(); ++it) PutBits(*it, 1);
  Update(symbol);
}

void LzhufEncoder::Put(const LzhufToken& token) {
  if (token.symbol >= kSymbols || token.distance >= kRingSize) throw std::invalid_argument("bad token");
  PutSymbol(token.symbol);
  if (token.symbol < 256) return;
  const PrefixCode prefix = DistancePrefix(token.distance >> 6);
  PutBits(prefix.code, prefix.length);
  PutBits(token.distance & 63u, 6);
}

void LzhufEncoder::Put(std::span<const LzhufToken> tokens) {
  for (const auto& token : tokens) Put(token);
}

void LzhufEncoder::Update(unsigned symbol) {
  if (frequency_[kRoot] == 32768) Rebuild();
  unsigned c = parent_[kNodes + symbol];
  while (true) {
    const unsigned k = ++frequency_[c];
    if (k > frequency_[c + 1]) {
      // Exchange with the last node of the old count; subtrees move, the
      // positions' own parents stay.
      unsigned l = c + 1;
      while (k > frequency_[l + 1]) ++l;
      std::swap(frequency_[c], frequency_[l]);
      const unsigned i = child_[c], j = child_[l];
      parent_[i] = l;
      if (i < kNodes) parent_[i + 1] = l;
      parent_[j] = c;
      if (j < kNodes) parent_[j + 1] = c;
      child_[c] = j;
      child_[l] = i;
      c = l;
    }
    if (c == kRoot) break;
    c = parent_[c];
  }
}

void LzhufEncoder::Rebuild() {
  std::vector<std::uint16_t> leaf_frequency;
  std::vector<unsigned> leaf_child;
  for (unsigned i = 0; i < kNodes; ++i) {
    if (child_[i] >= kNodes) {
      leaf_frequency.push_back(static_cast<std::uint16_t>((frequency_[i] + 1) / 2));
      leaf_child.push_back(child_[i]);
    }
  }
  std::copy(leaf_frequency.begin(), leaf_frequency.end(), frequency_.begin());
  std::copy(leaf_child.begin(), leaf_child.end(), child_.begin());
  for (unsigned node = kSymbols, i = 0; node < kNodes; ++node, i += 2) {
    const auto f = static_cast<std::uint16_t>(frequency_[i] + frequency_[i + 1]);
    // Insert after every node of count f or less.
    unsigned k = node;
    while (k > 0 && frequency_[k - 1] > f) --k;
    frequency_.insert(frequency_.begin() + k, f);
    frequency_.erase(frequency_.begin() + node + 1);
    child_.insert(child_.begin() + k, i);
    child_.erase(child_.begin() + node + 1);
  }
  for (unsigned i = 0; i < kNodes; ++i) {
    parent_[child_[i]] = i;
    if (child_[i] < kNodes) parent_[child_[i] + 1] = i;
  }
}

bool LzhufEncoder::SparePath(unsigned node, unsigned depth, std::vector<unsigned>& path) const {
  for (unsigned bit = 0; bit < 2; ++bit) {
    const unsigned next = child_[node] + bit;
    const bool leaf = child_[next] >= kNodes;
    // A literal would be complete; a match still needs its distance.
    if (leaf && child_[next] - kNodes < 256) continue;
    path.push_back(bit);
    if (depth == 1 || leaf || SparePath(next, depth - 1, path)) return true;
    path.pop_back();
  }
  return false;
}

Bytes LzhufEncoder::Finish(LzhufPadding padding) {
  const unsigned spare = static_cast<unsigned>((8 - bit_count_ % 8) % 8);
  if (padding == LzhufPadding::kNoExtraToken && spare > 0) {
    std::vector<unsigned> path;
    // 314 leaves cannot all sit within seven levels, so a path always exists.
    if (!SparePath(kRoot, spare, path)) throw std::logic_error("no spare path");
    path.resize(spare, 0);
    for (const unsigned bit : path) PutBits(bit, 1);
  }
  return bytes_;
}

std::vector<LzhufToken> ParseLzss(std::span<const std::uint8_t> data) {
  // The ring as an expansion starts: spaces at 0..4035, the data from 4036.
  Bytes w(kRingStart, 0x20);
  w.insert(w.end(), data.begin(), data.end());
  constexpr unsigned kHashSize = 1 << 15;
  constexpr unsigned kChainDepth = 128;
  std::vector<int> head(kHashSize, -1), previous(w.size(), -1);
  auto hash = [&](std::size_t i) {
    return ((w[i] << 10) ^ (w[i + 1] << 5) ^ w[i + 2]) & (kHashSize - 1);
  };
  auto insert = [&](std::size_t i) {
    if (i + 2 >= w.size()) return;
    const unsigned h = hash(i);
    previous[i] = head[h];
    head[h] = static_cast<int>(i);
  };
  for (std::size_t i = 0; i < kRingStart; ++i) insert(i);

  std::vector<LzhufToken> tokens;
  for (std::size_t i = kRingStart; i < w.size();) {
    const std::size_t limit = std::min<std::size_t>(kMaxMatch, w.size() - i);
    std::size_t best = 0, best_from = 0;
    if (limit >= kMinMatch) {
      unsigned depth = 0;
      for (int q = head[hash(i)]; q >= 0 && i - q <= kRingSize && depth < kChainDepth;
           q = previous[q], ++depth) {
        std::size_t n = 0;
        // Bytes at or past i are the ones the match itself writes.
        while (n < limit && w[q + n] == w[i + n]) ++n;
        if (n > best) {
          best = n;
          best_from = static_cast<std::size_t>(q);
          if (n == limit) break;
        }
      }
    }
    if (best >= kMinMatch) {
      tokens.push_back(LzhufToken::Match(static_cast<unsigned>(best), static_cast<unsigned>(i - best_from - 1)));
    } else {
      best = 1;
      tokens.push_back(LzhufToken::Literal(w[i]));
    }
    for (std::size_t k = 0; k < best; ++k) insert(i + k);
    i += best;
  }
  return tokens;
}

Bytes CompressLzhuf(std::span<const std::uint8_t> data) {
  LzhufEncoder encoder;
  encoder.Put(ParseLzss(data));
  return encoder.Finish();
}

}  // namespace td0::test
