#include "teledisk/lzhuf.h"

#include <gtest/gtest.h>

#include <string>

#include "stream/memory_stream.h"
#include "tests/support/disk_records.h"
#include "tests/support/lzhuf_encoder.h"

namespace td0 {
namespace {

using test::Bytes;
using test::HexDiff;
using test::LzhufEncoder;
using test::LzhufPadding;
using test::LzhufToken;

Bytes Expand(LzhufDecoder& decoder, const Bytes& input, std::uint32_t compressed_size) {
  MemoryView view(input);
  MemoryStream output;
  const std::uint32_t count = decoder.ExpandCompressedImage(output, view, compressed_size);
  EXPECT_EQ(count, output.Size());
  return output.Take();
}

Bytes Expand(const Bytes& input) {
  LzhufDecoder decoder;
  return Expand(decoder, input, static_cast<std::uint32_t>(input.size()));
}

Bytes Encode(std::span<const LzhufToken> tokens, LzhufPadding padding = LzhufPadding::kNoExtraToken) {
  LzhufEncoder encoder;
  encoder.Put(tokens);
  return encoder.Finish(padding);
}

// What tokens stand for, by the plain meaning of a match, over the ring as
// a reset leaves it.
Bytes Apply(std::span<const LzhufToken> tokens) { return test::ApplyLzhufTokens(tokens); }

std::vector<LzhufToken> Literals(const std::string& text) {
  std::vector<LzhufToken> tokens;
  for (const char c : text) tokens.push_back(LzhufToken::Literal(static_cast<std::uint8_t>(c)));
  return tokens;
}

// Bytes that vary in no short pattern, so a misplaced copy shows.
Bytes Scrambled(std::size_t count, std::uint32_t seed) {
  Bytes out(count);
  for (auto& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return out;
}

TEST(LzhufExpand, SizeZeroReadsAndWritesNothing) {
  LzhufDecoder decoder;
  const Bytes input = {0xE6, 0xC6, 0x00, 0x00};
  MemoryView view(input);
  MemoryStream output;
  EXPECT_EQ(decoder.ExpandCompressedImage(output, view, 0), 0u);
  EXPECT_EQ(output.Size(), 0u);
  EXPECT_EQ(view.Position(), 0u);
}

struct ExpandCase {
  const char* name;
  Bytes input;
  std::uint32_t compressed_size;
  Bytes want;
};

Bytes Repeat(std::size_t n, std::uint8_t b, Bytes tail = {}) {
  Bytes out(n, b);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

TEST(LzhufExpand, KnownStreams) {
  const ExpandCase cases[] = {
      // A fresh tree gives 116..313 the 8-bit codes 0..197, 0..115 the 9-bit codes 396..511.
      {"00000000: literal 74", {0x00}, 1, {0x74}},
      {"110001100: literal 00", {0xC6, 0x00}, 2, {0x00}},
      {"111111111: literal 73", {0xFF, 0x80}, 2, {0x73}},
      {"11000101: symbol 313, 60 copies of the reset's last space", {0xC5, 0x00, 0x00}, 3, Repeat(60, 0x20)},
      {"literal 41, then length 3 at distance 0", {0xE6, 0xC6, 0x00, 0x00}, 4, {0x41, 0x41, 0x41, 0x41}},
      {"length 5 at distance 10 copies reset spaces, then literal 5A", {0x8E, 0x05, 0x79, 0x80}, 4,
       Repeat(5, 0x20, {0x5A})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Expand(c.input), c.want) << c.name << "\n" << HexDiff(c.want, Expand(c.input));
  }
}

TEST(LzhufExpand, StopsAtTheLastTokenCodedWithinTheBytes) {
  LzhufDecoder decoder;
  const ExpandCase cases[] = {
      {"symbol ends on the last bit", {0x00}, 1, {0x74}},
      {"input ends inside a symbol code", {0xE6, 0xC6}, 2, {0x41}},
      {"input ends inside a distance", {0xE6, 0xC6, 0x00}, 3, {0x41}},
      {"bytes beyond the compressed size are not used", {0xE6, 0xC6, 0x00, 0x00}, 3, {0x41}},
      {"a size beyond the input counts what the input holds", {0xE6, 0xC6, 0x00}, 100, {0x41}},
      {"input cut short after a whole token", {0xE6, 0xC6, 0x00, 0x00}, 100, {0x41, 0x41, 0x41, 0x41}},
  };
  for (const auto& c : cases) {
    const Bytes got = Expand(decoder, c.input, c.compressed_size);
    EXPECT_EQ(got, c.want) << c.name << "\n" << HexDiff(c.want, got);
  }
}

TEST(LzhufExpand, MatchEndingOnTheLastBitIsKeptOneBitShortIsDropped) {
  // Find a stream whose closing match ends exactly on a byte boundary.
  for (unsigned literals = 1; literals < 24; ++literals) {
    for (const unsigned distance : {0u, 100u, 300u, 1000u, 2000u, 4095u}) {
      auto tokens = Literals(std::string(literals, 'q'));
      tokens.push_back(LzhufToken::Match(7, distance));
      LzhufEncoder encoder;
      encoder.Put(tokens);
      if (encoder.BitCount() % 8 != 0) continue;
      const Bytes bytes = encoder.Finish();
      LzhufDecoder decoder;
      const auto size = static_cast<std::uint32_t>(bytes.size());
      EXPECT_EQ(Expand(decoder, bytes, size), Apply(tokens));
      tokens.pop_back();
      EXPECT_EQ(Expand(decoder, bytes, size - 1), Apply(tokens));
      return;
    }
  }
  FAIL() << "no stream ending on a byte boundary";
}

TEST(LzhufExpand, EveryDistanceCodeLength) {
  // A full ring of known bytes, then matches reaching to every distance group and the oldest byte.
  std::vector<LzhufToken> tokens;
  for (const auto b : Scrambled(4096, 7)) tokens.push_back(LzhufToken::Literal(b));
  for (unsigned high = 0; high < 64; ++high) tokens.push_back(LzhufToken::Match(3 + high % 58, high * 64 + high));
  tokens.push_back(LzhufToken::Match(60, 4095));
  const Bytes got = Expand(Encode(tokens));
  EXPECT_EQ(got, Apply(tokens));
}

TEST(LzhufExpand, Distance4095StartsAtTheOldestByte) {
  std::vector<LzhufToken> tokens;
  const Bytes ring = Scrambled(4096, 11);
  for (const auto b : ring) tokens.push_back(LzhufToken::Literal(b));
  tokens.push_back(LzhufToken::Match(5, 4095));
  const Bytes got = Expand(Encode(tokens));
  ASSERT_EQ(got.size(), 4101u);
  EXPECT_EQ(Bytes(got.begin() + 4096, got.end()), Bytes(ring.begin(), ring.begin() + 5));
}

TEST(LzhufExpand, RingWrapsWithTheSixtiethByte) {
  const std::string text = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";  // 50 bytes
  auto tokens = Literals(text);
  // Output 50..69 crosses ring position 4095 -> 0, repeating the last ten bytes.
  tokens.push_back(LzhufToken::Match(20, 9));
  const auto more = Literals(std::string(100, '.'));
  tokens.insert(tokens.end(), more.begin(), more.end());
  // At output 170, a source from output 45 on, across the wrap.
  tokens.push_back(LzhufToken::Match(30, 170 - 45 - 1));
  const Bytes got = Expand(Encode(tokens));
  ASSERT_EQ(got.size(), 200u);
  const Bytes last_ten(got.begin() + 40, got.begin() + 50);
  for (std::size_t i = 50; i < 70; ++i) EXPECT_EQ(got[i], last_ten[(i - 50) % 10]) << i;
  EXPECT_EQ(Bytes(got.begin() + 170, got.end()), Bytes(got.begin() + 45, got.begin() + 75));
}

TEST(LzhufExpand, RebuildsTheTreeWithThe32455thSymbol) {
  // 32454 symbols bring the root from 314 to 32768: F1 once, F2 twice, F0
  // never, the rest varied literals and matches.
  std::vector<LzhufToken> tokens = {LzhufToken::Literal(0xF1), LzhufToken::Literal(0xF2),
                                    LzhufToken::Literal(0xF2)};
  for (unsigned n = 0; tokens.size() < 32454; ++n) {
    tokens.push_back(n % 5 == 4 ? LzhufToken::Match(3 + n % 23, n % 3)
                                : LzhufToken::Literal(static_cast<std::uint8_t>((n * n + n / 7) % 128)));
  }
  LzhufEncoder encoder;
  encoder.Put(tokens);
  EXPECT_EQ(encoder.RootFrequency(), 32768);
  tokens.push_back(LzhufToken::Literal(0x20));
  encoder.Put(tokens.back());
  EXPECT_EQ(encoder.LeafFrequency(0xF0), 1);
  EXPECT_EQ(encoder.LeafFrequency(0xF1), 1);
  EXPECT_EQ(encoder.LeafFrequency(0xF2), 2);
  // Halving leaves 16384 plus half the odd leaves, then this symbol adds one.
  EXPECT_GT(encoder.RootFrequency(), 16384);
  EXPECT_LE(encoder.RootFrequency(), 16384 + 157 + 1);

  // Every symbol once with the rebuilt tree: the decoder must agree on every code.
  std::vector<LzhufToken> after;
  for (unsigned s = 0; s < 256; ++s) after.push_back(LzhufToken::Literal(static_cast<std::uint8_t>(s)));
  for (unsigned length = 3; length <= 60; ++length) after.push_back(LzhufToken::Match(length, length * 50));
  encoder.Put(after);
  tokens.insert(tokens.end(), after.begin(), after.end());
  const Bytes got = Expand(encoder.Finish());
  const Bytes want = Apply(tokens);
  EXPECT_EQ(got, want) << HexDiff(want, got);
}

TEST(LzhufExpand, ResetsEveryTimeAndZerosTheRingTail) {
  LzhufDecoder decoder;
  // A match of 60 at distance 4095 straight after a reset reads ring positions 4036..4095.
  const Bytes tail = Encode(std::vector{LzhufToken::Match(60, 4095)});
  const Bytes text = test::CompressLzhuf(Scrambled(5000, 3));
  const auto size = [](const Bytes& b) { return static_cast<std::uint32_t>(b.size()); };
  EXPECT_EQ(Expand(decoder, tail, size(tail)), Bytes(60, 0x00));
  const Bytes first = Expand(decoder, text, size(text));
  EXPECT_EQ(Expand(decoder, tail, size(tail)), Bytes(60, 0x00));
  EXPECT_EQ(Expand(decoder, text, size(text)), first);
}

TEST(LzhufExpand, FirstMatchReadsTheResetRingAcrossItsBoundaries) {
  // Writing starts at 4036: 4035 back is position 0, the first space; 4094
  // back is 4037, the second zero, and the copy runs on across the wrap.
  const std::pair<LzhufToken, Bytes> cases[] = {
      {LzhufToken::Match(3, 4035), Repeat(3, 0x20)},
      {LzhufToken::Match(60, 4094), Repeat(59, 0x00, {0x20})},
  };
  LzhufDecoder decoder;
  for (const auto& [token, want] : cases) {
    const Bytes stream = Encode(std::vector{token});
    const Bytes got = Expand(decoder, stream, static_cast<std::uint32_t>(stream.size()));
    EXPECT_EQ(got, want) << "distance " << token.distance << "\n" << HexDiff(want, got);
  }
}

TEST(LzhufExpand, StopsBeforeTheTokenThatWouldPassTheLimit) {
  const std::vector tokens = {LzhufToken::Literal('A'), LzhufToken::Match(5, 0), LzhufToken::Literal('B')};
  const Bytes stream = Encode(tokens);
  const std::pair<std::size_t, std::string> cases[] = {
      {0, ""}, {1, "A"}, {5, "A"}, {6, "AAAAAA"}, {7, "AAAAAAB"}, {1000, "AAAAAAB"},
  };
  LzhufDecoder decoder;
  for (const auto& [limit, text] : cases) {
    MemoryView view(stream);
    MemoryStream output;
    const auto count = decoder.ExpandCompressedImage(output, view, static_cast<std::uint32_t>(stream.size()), limit);
    EXPECT_EQ(count, text.size()) << limit;
    EXPECT_EQ(output.Take(), Bytes(text.begin(), text.end())) << limit;
  }
}

// 60-byte matches at distance 0: after a few hundred of them the match symbol
// has a one-bit code, so each costs 10 bits with the shortest distance code,
// the most output any stream gets from its bits.
Bytes LongestMatches(std::size_t count) {
  LzhufEncoder encoder;
  for (std::size_t i = 0; i < count; ++i) encoder.Put(LzhufToken::Match(60, 0));
  return encoder.Finish();
}

TEST(LzhufExpand, ExpandsAtMost48Fold) {
  const Bytes stream = LongestMatches(100000);
  MemoryView view(stream);
  MemoryStream output;
  LzhufDecoder decoder;
  const auto count = decoder.ExpandCompressedImage(output, view, static_cast<std::uint32_t>(stream.size()), SIZE_MAX);
  EXPECT_EQ(count, 6000000u);
  EXPECT_LE(count, 48 * stream.size());
  EXPECT_GT(count, 47 * stream.size());
}

TEST(LzhufExpand, OutputStopsAtTheExpansionLimit) {
  // Some 350 KB that would expand to 18 MB.
  const Bytes stream = LongestMatches(300000);
  MemoryView view(stream);
  MemoryStream output;
  LzhufDecoder decoder;
  const auto count = decoder.ExpandCompressedImage(output, view, static_cast<std::uint32_t>(stream.size()));
  EXPECT_EQ(count, kMaxExpandedSize / 60 * 60);
  EXPECT_EQ(output.Size(), count);
}

// Any bytes as a stream, against the plain bit-by-bit reading of the tree
// without the decoder's table of its top levels (ReadLzhufTokens): every code
// bit must agree. Skewed bits shape the tree unlike real data (deep chains,
// or near-equal counts reshaping the top levels at every symbol); the long
// bodies rebuild it several times.
TEST(LzhufExpand, AnyBytesExpandAsTheBitByBitReadingOfTheTree) {
  struct Case {
    const char* name;
    std::size_t size;
    unsigned skew;  // 0: even bits; 1: mostly zeros; 2: mostly ones
  };
  const Case cases[] = {
      {"even bits, many rebuilds", 300000, 0}, {"mostly zeros", 150000, 1}, {"mostly ones", 150000, 2},
      {"short", 37, 0},                         {"short, mostly zeros", 41, 1},
  };
  std::uint32_t seed = 17;
  const auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  for (const auto& c : cases) {
    Bytes body(c.size);
    for (auto& b : body) {
      b = next();
      if (c.skew == 1) b = static_cast<std::uint8_t>(b & next() & next());
      if (c.skew == 2) b = static_cast<std::uint8_t>(b | next() | next());
    }
    const Bytes want = test::ApplyLzhufTokens(test::ReadLzhufTokens(body));
    const Bytes got = Expand(body);
    EXPECT_TRUE(got == want) << c.name << "\n" << HexDiff(want, got);
  }
}

struct RoundTripCase {
  const char* name;
  Bytes data;
};

Bytes TextLike(std::size_t count) {
  static const char* const kWords[] = {"the ", "disk ", "sector ", "track ", "of ", "a ", "Teledisk ",
                                       "image ", "and ", "data\r\n", "MOV AX,BX ", "JMP 0100h "};
  Bytes out;
  std::uint32_t seed = 5;
  while (out.size() < count) {
    seed = seed * 1103515245u + 12345u;
    const char* w = kWords[(seed >> 16) % 12];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
  }
  out.resize(count);
  return out;
}

TEST(LzhufRoundTrip, ExpandsToExactlyWhatWasCompressed) {
  const RoundTripCase cases[] = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"spaces, matched against the reset ring", Bytes(300, 0x20)},
      {"a long run", Bytes(70000, 0xE5)},
      {"text, many ring wraps", TextLike(200000)},
      // Mostly literals: over 100000 symbols, so the tree is rebuilt several times.
      {"scrambled", Scrambled(120000, 1)},
  };
  for (const auto& c : cases) {
    const auto tokens = test::ParseLzss(c.data);
    const Bytes packed = test::CompressLzhuf(c.data);
    const Bytes got = Expand(packed);
    EXPECT_EQ(got.size(), c.data.size()) << c.name;
    EXPECT_TRUE(got == c.data) << c.name << "\n" << HexDiff(c.data, got);
    EXPECT_EQ(Apply(tokens), c.data) << c.name << ": the parse itself";
  }
  EXPECT_GT(test::ParseLzss(Scrambled(120000, 1)).size(), 100000u);
}

TEST(LzhufRoundTrip, SpareBitsOfZerosMayAddBytesOnlyAtTheEnd) {
  const Bytes data = TextLike(3000);
  LzhufEncoder encoder;
  encoder.Put(test::ParseLzss(data));
  const Bytes got = Expand(encoder.Finish(LzhufPadding::kZeros));
  ASSERT_GE(got.size(), data.size());
  EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(data.size())), data);
}

}  // namespace
}  // namespace td0
