#include "teledisk/lzhuf_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "stream/memory_stream.h"
#include "teledisk/lzhuf.h"
#include "tests/support/disk_records.h"
#include "tests/support/lzhuf_encoder.h"

namespace td0 {
namespace {

using test::Bytes;
using test::HexDiff;
using test::LzhufToken;

Bytes Expand(const Bytes& stream) {
  LzhufDecoder decoder;
  MemoryView view(stream);
  MemoryStream output;
  decoder.ExpandCompressedImage(output, view, static_cast<std::uint32_t>(stream.size()));
  return output.Take();
}

Bytes Write(std::span<const LzhufToken> tokens, LzhufPadding padding) {
  test::LzhufEncoder encoder;
  encoder.Put(tokens);
  return encoder.Finish(padding);
}

Bytes Compress(std::span<const std::uint8_t> data, LzhufPadding padding = LzhufPadding::kSpareBytes) {
  static const auto encoder = std::make_unique<LzhufEncoder>();
  MemoryStream output;
  const std::uint64_t written = encoder->Compress(data, output, padding);
  EXPECT_EQ(written, output.Size());
  return output.Take();
}

std::uint32_t Next(std::uint32_t& seed) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 8;
}

Bytes Scrambled(std::size_t count, std::uint32_t seed) {
  Bytes out(count);
  for (auto& b : out) b = static_cast<std::uint8_t>(Next(seed));
  return out;
}

// Random bytes and copies of earlier stretches, as disks repeat themselves;
// `spaces` of them first. No other byte is a space, so the reset ring only
// matches the lead.
Bytes Repetitive(std::size_t count, std::uint32_t seed, std::size_t spaces = 0) {
  Bytes out(spaces, 0x20);
  while (out.size() < count) {
    if (out.size() < 8 || Next(seed) % 2 == 0) {
      out.push_back(static_cast<std::uint8_t>(0x21 + Next(seed) % 200));
      continue;
    }
    const std::size_t back = 1 + Next(seed) % std::min<std::size_t>(out.size(), 5000);
    const std::size_t length = 3 + Next(seed) % 80;
    for (std::size_t k = 0; k < length; ++k) out.push_back(out[out.size() - back]);
  }
  out.resize(count);
  return out;
}

Bytes Text(std::size_t count) {
  static const char* const kWords[] = {"the ", "disk ", "sector ", "track ", "of ", "a ", "Teledisk ",
                                       "image ", "and ", "data\r\n", "MOV AX,BX ", "JMP 0100h "};
  Bytes out;
  std::uint32_t seed = 5;
  while (out.size() < count) {
    const char* w = kWords[Next(seed) % 12];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
  }
  out.resize(count);
  return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(LzhufTokenWriter, CodesOfAFreshTree) {
  // The streams LzhufExpand.KnownStreams decodes, padded with zeros.
  const std::pair<std::vector<LzhufToken>, Bytes> cases[] = {
      {{LzhufToken::Literal(0x74)}, {0x00}},
      {{LzhufToken::Literal(0x00)}, {0xC6, 0x00}},
      {{LzhufToken::Literal(0x73)}, {0xFF, 0x80}},
      {{LzhufToken::Match(60, 0)}, {0xC5, 0x00, 0x00}},
      {{LzhufToken::Literal(0x41), LzhufToken::Match(3, 0)}, {0xE6, 0xC6, 0x00, 0x00}},
      {{LzhufToken::Match(5, 10), LzhufToken::Literal(0x5A)}, {0x8E, 0x05, 0x79, 0x80}},
  };
  for (const auto& [tokens, want] : cases) {
    const Bytes got = Write(tokens, LzhufPadding::kZeros);
    EXPECT_EQ(got, want) << HexDiff(want, got);
  }
  LzhufTokenWriter writer;
  MemoryStream sink;
  writer.Start(sink);
  for (unsigned s = 0; s < LzhufCodeTree::kSymbolCount; ++s) EXPECT_EQ(writer.CodeLength(s), s < 116 ? 9u : 8u) << s;
  // The prefix of the high six bits, then the six low ones.
  const std::pair<unsigned, unsigned> kFirstHighOfLength[] = {{0, 9}, {1, 10}, {4, 11}, {12, 12}, {24, 13}, {48, 14}};
  for (unsigned distance = 0; distance < 4096; ++distance) {
    unsigned want = 0;
    for (const auto& [high, bits] : kFirstHighOfLength) want = distance >> 6 >= high ? bits : want;
    EXPECT_EQ(LzhufTokenWriter::DistanceBits(distance), want) << distance;
  }
}

TEST(LzhufTokenWriter, EveryLengthAndDistanceExpandsAsItMeans) {
  std::vector<LzhufToken> tokens;
  for (const auto b : Scrambled(4096, 7)) tokens.push_back(LzhufToken::Literal(b));
  for (unsigned distance = 0; distance < 4096; ++distance) {
    tokens.push_back(LzhufToken::Match(3 + distance % 58, distance));
    tokens.push_back(LzhufToken::Literal(static_cast<std::uint8_t>(distance)));
  }
  const Bytes stream = Write(tokens, LzhufPadding::kNoExtraToken);
  EXPECT_EQ(test::ReadLzhufTokens(stream), tokens);
  const Bytes want = test::ApplyLzhufTokens(tokens);
  const Bytes got = Expand(stream);
  EXPECT_TRUE(got == want) << HexDiff(want, got);
}

TEST(LzhufTokenWriter, RefusesTokensOutsideTheFormat) {
  LzhufTokenWriter writer;
  MemoryStream sink;
  writer.Start(sink);
  const std::pair<unsigned, unsigned> bad[] = {{2, 0}, {0, 0}, {61, 0}, {3, 4096}, {60, 70000}};
  for (const auto& [length, distance] : bad) {
    EXPECT_FALSE(writer.PutMatch(length, distance)) << length << " " << distance;
  }
  EXPECT_EQ(writer.BitCount(), 0u);
  EXPECT_EQ(writer.Finish(), 0u);
  EXPECT_EQ(sink.Size(), 0u);
}

TEST(LzhufTokenWriter, PadsWithBitsThatCompleteNoToken) {
  // 'A' every other literal: just under half of all counts, so it sits at the
  // root's child of the smaller count, with the one-bit code 0.
  std::vector<LzhufToken> all;
  const Bytes other = Scrambled(1200, 8);
  for (std::size_t i = 0; i < 2 * other.size(); ++i) {
    all.push_back(LzhufToken::Literal(i % 2 == 0 ? std::uint8_t{'A'} : static_cast<std::uint8_t>(other[i / 2] | 0x80)));
  }
  all.push_back(LzhufToken::Match(5, 1));
  std::size_t zeros_added = 0, zeros_kept = 0;
  for (std::size_t n = 1; n <= all.size(); n += n < 2200 ? 7 : 1) {
    const std::span<const LzhufToken> tokens(all.data(), n);
    const Bytes exact = Write(tokens, LzhufPadding::kNoExtraToken);
    const Bytes zeros = Write(tokens, LzhufPadding::kZeros);
    const Bytes spare = Write(tokens, LzhufPadding::kSpareBytes);
    ASSERT_EQ(exact.size(), zeros.size()) << n;
    EXPECT_TRUE(std::equal(exact.begin(), exact.end() - 1, zeros.begin())) << n;
    EXPECT_EQ(test::ReadLzhufTokens(exact), std::vector(tokens.begin(), tokens.end())) << n;
    // Two whole bytes more, and still no token; one only while no match code
    // is long enough to leave two bytes unfinished, as in a fresh tree.
    ASSERT_EQ(spare.size(), exact.size() + (n < 1000 && spare.size() == exact.size() + 1 ? 1 : 2)) << n;
    EXPECT_TRUE(std::equal(exact.begin(), exact.end() - 1, spare.begin())) << n;
    EXPECT_EQ(test::ReadLzhufTokens(spare), std::vector(tokens.begin(), tokens.end())) << n;
    const auto from_zeros = test::ReadLzhufTokens(zeros);
    ASSERT_GE(from_zeros.size(), n);
    if (from_zeros.size() == n) {
      EXPECT_EQ(exact, zeros) << n;
      ++zeros_kept;
    } else {
      // Only literals fit in seven bits.
      for (std::size_t k = n; k < from_zeros.size(); ++k) EXPECT_LT(from_zeros[k].symbol, 256) << n;
      ++zeros_added;
    }
  }
  // Both kinds of ending were met.
  EXPECT_GT(zeros_added, 10u);
  EXPECT_GT(zeros_kept, 10u);
}

struct RoundTripCase {
  const char* name;
  Bytes data;
};

std::vector<RoundTripCase> RoundTripCases() {
  Bytes far(4096 + 100);
  // Its last 100 bytes repeat its first 100 from 4096 back, the ring's oldest byte.
  const Bytes head = Scrambled(4096, 21);
  std::copy(head.begin(), head.end(), far.begin());
  std::copy(head.begin(), head.begin() + 100, far.begin() + 4096);
  return {
      {"empty", {}},
      {"one byte", {0x42}},
      {"two bytes", {0x00, 0x20}},
      {"three spaces, matched against the reset ring", Bytes(3, 0x20)},
      {"spaces then text", Join({Bytes(5000, 0x20), Text(3000)})},
      {"zeros first: the ring's tail is never read", Join({Bytes(100, 0x00), Text(100), Bytes(80, 0x00)})},
      {"one repeated byte", Bytes(70000, 0xE5)},
      {"every byte value", test::Ramp(256 * 40)},
      {"a match 4096 back", far},
      {"text, many ring wraps and buffer refills", Text(200000)},
      // Mostly literals: over 100000 symbols, so the tree is rebuilt several times.
      {"incompressible", Scrambled(120000, 1)},
      {"repeats near and far", Repetitive(100000, 3, 70)},
      {"one buffer's worth and a byte", Repetitive(32769 + 60, 9)},
  };
}

TEST(LzhufEncoder, ExpandsToExactlyWhatWasCompressed) {
  for (const auto& c : RoundTripCases()) {
    for (const LzhufPadding padding : {LzhufPadding::kSpareBytes, LzhufPadding::kNoExtraToken}) {
      const Bytes stream = Compress(c.data, padding);
      const Bytes got = Expand(stream);
      EXPECT_TRUE(got == c.data) << c.name << "\n" << HexDiff(c.data, got);
      // The same tokens with other bytes in the ring's tail: none reaches there.
      const Bytes poisoned = test::ApplyLzhufTokens(test::ReadLzhufTokens(stream), 0xAA);
      EXPECT_TRUE(poisoned == c.data) << c.name << "\n" << HexDiff(c.data, poisoned);
      EXPECT_EQ(stream.empty(), c.data.empty()) << c.name;
    }
    if (!c.data.empty()) {
      // Two bytes more (one for a stream too short to have a long match code).
      const std::size_t spare = Compress(c.data).size() - Compress(c.data, LzhufPadding::kNoExtraToken).size();
      EXPECT_EQ(spare, c.data.size() < 1000 && spare == 1 ? 1 : 2) << c.name;
    }
  }
}

TEST(LzhufEncoder, PiecesCompressAsTheirJoin) {
  const Bytes data = Join({Text(70000), Repetitive(60000, 8, 10), Bytes(5000, 0xE5)});
  const Bytes whole = Compress(data);
  // Cuts (places in `data`): inside the first buffer, at and around its
  // refills (32768 and 60 bytes of lookahead on), empty pieces, many small ones.
  std::vector<std::size_t> small;
  for (std::size_t at = 0; at < data.size(); at += 997) small.push_back(at);
  const std::pair<const char*, std::vector<std::size_t>> cases[] = {
      {"one piece", {}},
      {"empty pieces at both ends", {0, data.size()}},
      {"a byte, then the rest", {1}},
      {"at the refills", {32768 - 62, 32768, 32768 + 60, 65536 + 1}},
      {"an empty piece inside", {40000, 40000}},
      {"997 bytes a piece", small},
  };
  const auto encoder = std::make_unique<LzhufEncoder>();
  for (const auto& [name, cuts] : cases) {
    std::vector<std::span<const std::uint8_t>> pieces;
    std::size_t from = 0;
    for (const std::size_t at : cuts) {
      pieces.push_back(std::span<const std::uint8_t>(data).subspan(from, at - from));
      from = at;
    }
    pieces.push_back(std::span<const std::uint8_t>(data).subspan(from));
    MemoryStream output;
    EXPECT_EQ(encoder->Compress(pieces, output), whole.size()) << name;
    EXPECT_TRUE(output.Data().size() == whole.size() && std::ranges::equal(output.Data(), whole)) << name;
  }
  MemoryStream none;
  EXPECT_EQ(encoder->Compress(std::span<const std::span<const std::uint8_t>>{}, none), 0u);
  EXPECT_EQ(none.Size(), 0u);
}

TEST(LzhufEncoder, ShrinksWhatRepeats) {
  const std::pair<const char*, Bytes> cases[] = {
      {"one repeated byte", Bytes(70000, 0xE5)},
      {"text", Text(200000)},
      {"repeats", Repetitive(100000, 3)},
  };
  for (const auto& [name, data] : cases) {
    // Padded as the greedy parse is.
    const Bytes ours = Compress(data, LzhufPadding::kNoExtraToken);
    EXPECT_LE(ours.size(), test::CompressLzhuf(data).size()) << name << ": no larger than a greedy parse";
  }
  // 60-byte matches at distance 0 once the tree has learnt them: some 10 bits each.
  EXPECT_LT(Compress(Bytes(70000, 0xE5)).size(), 70000u / 60 * 10 / 8 + 100);
  // Bytes without repeats stay near eight bits each.
  EXPECT_LT(Compress(Scrambled(120000, 1)).size(), 120000u * 103 / 100);
}

// The longest match for data[p..] over the reset ring's spaces and the data
// before it, at most 60 bytes and within the data.
std::size_t LongestMatch(const Bytes& ring_and_data, std::size_t at, std::size_t end) {
  const std::size_t limit = std::min<std::size_t>(60, end - at);
  std::size_t best = 0;
  // Sources 1..4096 back, none in the 60 bytes of the ring's tail.
  for (std::size_t from = std::max<std::size_t>(60, at > 4096 ? at - 4096 : 0); from < at; ++from) {
    std::size_t n = 0;
    while (n < limit && ring_and_data[from + n] == ring_and_data[at + n]) ++n;
    best = std::max(best, n);
  }
  return best;
}

TEST(LzhufEncoder, TakesTheLongestMatchAndPutsItOffOnlyForALongerOne) {
  const Bytes data = Repetitive(3000, 17, 12);
  const auto tokens = test::ReadLzhufTokens(Compress(data));
  // 60 bytes of the tail (marked 0xAA, never matched), 4036 spaces, the data.
  Bytes all(60, 0xAA);
  all.insert(all.end(), 4036, 0x20);
  all.insert(all.end(), data.begin(), data.end());
  std::size_t at = 4096, literals_put_off = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::size_t longest = LongestMatch(all, at, all.size());
    if (tokens[i].symbol >= 256) {
      EXPECT_EQ(tokens[i].symbol - 253u, longest) << "at " << at - 4096;
      at += tokens[i].symbol - 253u;
      continue;
    }
    if (longest >= 3) {
      ++literals_put_off;
      ASSERT_LT(i + 1, tokens.size());
      EXPECT_GT(tokens[i + 1].symbol - 253, static_cast<int>(longest)) << "at " << at - 4096;
    }
    ++at;
  }
  EXPECT_EQ(at, all.size());
  EXPECT_GT(literals_put_off, 0u);
}

TEST(LzhufEncoder, PrefersTheNearestOfEqualMatches) {
  // "abcd" at 100 and at 10 bytes back: the nearer one costs fewer bits.
  Bytes data = Scrambled(200, 5);
  const Bytes word = {'a', 'b', 'c', 'd', 'x'};
  std::copy(word.begin(), word.end(), data.begin() + 90);
  std::copy(word.begin(), word.begin() + 4, data.begin() + 180);
  std::copy(word.begin(), word.begin() + 4, data.begin() + 190);
  data[194] = 'y';
  const auto tokens = test::ReadLzhufTokens(Compress(data));
  std::size_t at = 0;
  for (const auto& t : tokens) {
    if (at == 190) {
      EXPECT_EQ(t, LzhufToken::Match(4, 9));
      return;
    }
    at += t.symbol < 256 ? 1 : t.symbol - 253u;
  }
  FAIL() << "no token at 190";
}

TEST(LzhufEncoder, ReusedGivesWhatAFreshOneGives) {
  const Bytes a = Text(50000), b = Repetitive(40000, 4);
  const Bytes a_stream = Compress(a), b_stream = Compress(b);
  const auto fresh = std::make_unique<LzhufEncoder>();
  MemoryStream output;
  fresh->Compress(b, output);
  EXPECT_TRUE(output.Data().size() == b_stream.size() && std::ranges::equal(output.Data(), b_stream));
  EXPECT_EQ(Compress(a), a_stream);
}

TEST(LzhufEncoder, WritesFromTheOutputsPositionAndCountsWhatItAccepts) {
  const Bytes data = Text(10000);
  const Bytes stream = Compress(data);
  MemoryStream output;
  const Bytes before = {1, 2, 3, 4, 5};
  output.Write(before.data(), before.size());
  LzhufEncoder encoder;
  EXPECT_EQ(encoder.Compress(data, output), stream.size());
  ASSERT_EQ(output.Size(), before.size() + stream.size());
  EXPECT_TRUE(std::ranges::equal(output.Data().first(5), before));
  EXPECT_TRUE(std::ranges::equal(output.Data().subspan(5), stream));

  // A stream that takes nothing.
  Bytes none;
  MemoryView view(none);
  EXPECT_EQ(encoder.Compress(data, view), 0u);
}

TEST(LzhufEncoder, ZeroPaddingMayAddBytesOnlyAtTheEnd) {
  std::size_t longer = 0;
  for (std::size_t size = 1000; size < 1040; ++size) {
    const Bytes data = Text(size);
    const Bytes zeros = Compress(data, LzhufPadding::kZeros);
    const Bytes exact = Compress(data, LzhufPadding::kNoExtraToken);
    ASSERT_EQ(zeros.size(), exact.size());
    const Bytes got = Expand(zeros);
    ASSERT_GE(got.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin())) << size;
    if (got.size() > data.size()) ++longer;
  }
  EXPECT_GT(longer, 0u);
}

}  // namespace
}  // namespace td0
