/*
 * Codes LZSS tokens as a Huffman-coded stream and turns such a stream back into tokens and bytes.
 * ParseLzss chooses the tokens, LzhufEncoder sends them through writer_ into stream_,
 * ReadLzhufTokens recovers them by following the adaptive tree, and ApplyLzhufTokens replays them
 * as bytes. The tree changes with each symbol, so a stream can be read only from its start and in
 * order.
 */
#include "tests/support/lzhuf_encoder.h"

#include <algorithm>
#include <stdexcept>

#include "teledisk/lzhuf_tree.h"

namespace td0::test {

namespace {

constexpr unsigned kRingSize = 4096;
constexpr unsigned kRingStart = 4036;
constexpr unsigned kMaxMatch = 60;
constexpr unsigned kMinMatch = 3;
constexpr unsigned kSymbols = 314;

}  // namespace

LzhufEncoder::LzhufEncoder() { writer_.Start(stream_); }

void LzhufEncoder::Put(const LzhufToken& token) {
  if (token.symbol >= kSymbols || token.distance >= kRingSize) throw std::invalid_argument("bad token");
  if (token.symbol < 256) {
    writer_.PutLiteral(static_cast<std::uint8_t>(token.symbol));
  } else if (!writer_.PutMatch(token.symbol - 253u, token.distance)) {
    throw std::logic_error("a valid match refused");
  }
}

void LzhufEncoder::Put(std::span<const LzhufToken> tokens) {
  for (const auto& token : tokens) Put(token);
}

Bytes LzhufEncoder::Finish(LzhufPadding padding) {
  writer_.Finish(padding);
  return stream_.Take();
}

std::uint16_t LzhufEncoder::LeafFrequency(unsigned symbol) const {
  return writer_.Tree().Count(writer_.Tree().Leaf(symbol));
}

std::uint16_t LzhufEncoder::RootFrequency() const {
  return writer_.Tree().Count(LzhufCodeTree::kRootNode);
}

std::vector<LzhufToken> ParseLzss(std::span<const std::uint8_t> data) {
  // The ring as an expansion starts: spaces at 0..4035, the data from 4036.
  Bytes w(kRingStart + data.size(), 0x20);
  std::copy(data.begin(), data.end(), w.begin() + kRingStart);
  constexpr unsigned kHashSize = 1 << 15;
  constexpr unsigned kChainDepth = 128;
  std::vector<int> head(kHashSize, -1), previous(w.size(), -1);
  auto hash = [&](std::size_t i) {
    // Equal triples share a bucket, and different ones may too, so the bytes are compared later.
    // Three spaces give 0x8420, masked to 0x0420.
    return ((w[i] << 10) ^ (w[i + 1] << 5) ^ w[i + 2]) & (kHashSize - 1);
  };
  auto insert = [&](std::size_t i) {
    if (i + 2 >= w.size()) return;
    const unsigned h = hash(i);
    previous[i] = head[h];
    head[h] = static_cast<int>(i);
  };
  // The spaces go in first so that the first bytes of the data can already match them.
  for (std::size_t i = 0; i < kRingStart; ++i) insert(i);

  std::vector<LzhufToken> tokens;
  for (std::size_t i = kRingStart; i < w.size();) {
    const std::size_t limit = std::min<std::size_t>(kMaxMatch, w.size() - i);
    std::size_t best = 0, best_from = 0;
    if (limit >= kMinMatch) {
      unsigned depth = 0;
      // The chain runs from the nearest position back, so the first q outside the ring ends the
      // search. i - q may be 4096, since the token stores one less. The limit check above also
      // keeps hash(i) inside w.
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
    // Positions inside a match are entered too, so a later match can start there.
    for (std::size_t k = 0; k < best; ++k) insert(i + k);
    i += best;
  }
  return tokens;
}

// The committed samples and seed corpora were made with this parse and the
// writer's padding: they stay byte for byte what they were.
Bytes CompressLzhuf(std::span<const std::uint8_t> data) {
  LzhufEncoder encoder;
  encoder.Put(ParseLzss(data));
  return encoder.Finish();
}

std::vector<LzhufToken> ReadLzhufTokens(std::span<const std::uint8_t> stream) {
  const std::uint64_t total = std::uint64_t{stream.size()} * 8;
  std::uint64_t at = 0;
  // Zeros past the end, as the decoder feeds them.
  const auto bit = [&]() -> unsigned {
    const std::uint64_t i = at++;
    return i < total ? (stream[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1u : 0u;
  };
  LzhufCodeTree tree;
  tree.Reset();
  std::vector<LzhufToken> tokens;
  std::vector<std::uint16_t> path;
  while (at < total) {
    path.clear();
    unsigned c = tree.Child(LzhufCodeTree::kRootNode);
    while (c < LzhufCodeTree::kNodeCount) {
      // The bit picks one of two neighbouring nodes, c or c + 1; a child value of kNodeCount or
      // more stands for a symbol.
      const unsigned position = c + bit();
      path.push_back(static_cast<std::uint16_t>(position));
      c = tree.Child(position);
    }
    const unsigned symbol = LzhufCodeTree::SymbolOf(c);
    // This has to come before the next symbol is walked, as that one was coded with the changed
    // tree.
    tree.Update(symbol, path.data(), static_cast<unsigned>(path.size()));
    if (symbol < 256) {
      // Past total the token used made-up zero bits and is dropped; ending exactly at total is a
      // whole token.
      if (at > total) break;
      tokens.push_back(LzhufToken::Literal(static_cast<std::uint8_t>(symbol)));
      continue;
    }
    // The high six bits by their prefix: 1 value of 3 bits, 3 of 4, 8 of 5,
    // 12 of 6, 24 of 7, 16 of 8.
    static const unsigned kCounts[] = {1, 3, 8, 12, 24, 16};
    unsigned code = (bit() << 2) | (bit() << 1) | bit();
    unsigned first = 0, high = 0;
    for (const unsigned count : kCounts) {
      // first is the lowest code of the current length, high the value it stands for. Bits 0011:
      // 001 is not below 1, so high = 1, first = 2 and code = 3; then 3 - 2 is below 3 and high
      // becomes 2. At 8 bits first is 240, so the last count of 16 takes every code left.
      if (code - first < count) {
        high += code - first;
        break;
      }
      high += count;
      first = (first + count) << 1;
      code = (code << 1) | bit();
    }
    unsigned low = 0;
    for (int i = 0; i < 6; ++i) low = (low << 1) | bit();
    if (at > total) break;
    tokens.push_back(LzhufToken::Match(symbol - 253, high * 64 + low));
  }
  return tokens;
}

Bytes ApplyLzhufTokens(std::span<const LzhufToken> tokens, std::uint8_t tail) {
  // 60 tail bytes and 4036 spaces make 4096, so distance 4095 reaches the oldest byte even for the
  // first token.
  Bytes history(kRingSize - kRingStart, tail);
  history.insert(history.end(), kRingStart, 0x20);
  const std::size_t start = history.size();
  for (const auto& t : tokens) {
    if (t.symbol < 256) {
      history.push_back(static_cast<std::uint8_t>(t.symbol));
      continue;
    }
    // The size grows with each byte, so a match can copy what it has just written: distance 0 and
    // length 3 after A add AAA.
    for (int k = 0; k < t.symbol - 253; ++k) history.push_back(history[history.size() - t.distance - 1]);
  }
  return Bytes(history.begin() + static_cast<std::ptrdiff_t>(start), history.end());
}

}  // namespace td0::test
