// The parse of LzhufEncoder on an input crafted so that, again and again,
// the match from the next byte is exactly as long as the one at hand:
// taking the one at hand leaves the next string whole for a match of its
// own, and putting it off for an equal one costs a literal and splits it.
// The encoder's stream is no larger than that parse coded by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream/memory_stream.h"
#include "teledisk/lzhuf_encoder.h"

namespace td0 {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(LzhufParse, AnEqualMatchFromTheNextByteDoesNotPutOffTheMatchAtHand) {
  // Each round, of bytes no other round has: A (8 bytes), F0, B (A's last
  // 7 and C's first), F1, C (8), F2, then A C F3. At that A the match is A
  // (8 bytes), and from its second byte B (8 bytes, equal): taking A leaves
  // C for a match of 8; B would leave 7 of C after a literal.
  Bytes in;
  MemoryStream hand_stream;
  LzhufTokenWriter hand;
  hand.Start(hand_stream);
  const auto literal = [&](std::uint8_t byte) {
    in.push_back(byte);
    hand.PutLiteral(byte);
  };
  // A match of `length` bytes from `from`, a place in `in`.
  const auto match = [&](std::size_t from, unsigned length) {
    const std::size_t at = in.size();
    for (unsigned i = 0; i < length; ++i) in.push_back(in[from + i]);
    ASSERT_TRUE(hand.PutMatch(length, static_cast<unsigned>(at - from - 1)));
  };
  for (unsigned k = 0; k < 9; ++k) {
    const auto byte = [k](unsigned i) { return static_cast<std::uint8_t>(0x40 + k * 20 + i); };
    const std::size_t a = in.size();
    for (unsigned i = 0; i < 8; ++i) literal(byte(i));
    literal(0xF0);
    match(a + 1, 7);
    literal(byte(8));
    literal(0xF1);
    const std::size_t c = in.size();
    for (unsigned i = 8; i < 16; ++i) literal(byte(i));
    literal(0xF2);
    match(a, 8);
    match(c, 8);
    literal(0xF3);
  }
  const std::uint64_t by_hand = hand.Finish();

  LzhufEncoder encoder;
  MemoryStream out;
  const std::uint64_t compressed = encoder.Compress(in, out);
  EXPECT_LE(compressed, by_hand) << in.size() << " bytes";
}

}  // namespace
}  // namespace td0
