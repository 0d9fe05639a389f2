// LZSS-Huffman expansion alone: any bytes as a compressed body. The output
// stays within its bound, is the same from reused and from fresh tables and
// as the bit-by-bit reading of the plain tree (the test's reference, without
// the decoder's table of the top levels), and the first half of the bytes
// expands to the start of the whole output. The
// same bytes (their first 8 KiB, to keep the runs quick) compressed by the
// test encoder expand back to themselves.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "stream/memory_stream.h"
#include "teledisk/lzhuf.h"
#include "tests/support/lzhuf_encoder.h"

namespace {

// Small enough to keep the runs quick; the 16 MiB default is a unit test's.
constexpr std::size_t kLimit = std::size_t{1} << 20;

td0::MemoryStream Expand(td0::LzhufDecoder& decoder, std::span<const std::uint8_t> input) {
  td0::MemoryView view(input);
  td0::MemoryStream output;
  const std::uint32_t count =
      decoder.ExpandCompressedImage(output, view, static_cast<std::uint32_t>(input.size()), kLimit);
  if (count != output.Size() || count > kLimit || view.Position() > input.size()) __builtin_trap();
  return output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Reused across inputs, as the plug-in reuses its one decoder.
  static td0::LzhufDecoder reused;
  const std::span<const std::uint8_t> input(data, size);
  const td0::MemoryStream first = Expand(reused, input);
  const auto fresh = std::make_unique<td0::LzhufDecoder>();
  const td0::MemoryStream again = Expand(*fresh, input);
  if (!std::ranges::equal(first.Data(), again.Data())) __builtin_trap();
  // Past the limit the expansion stops a token short: a start of the reference.
  const auto want = td0::test::ApplyLzhufTokens(td0::test::ReadLzhufTokens(input));
  if (first.Size() > want.size() || !std::ranges::equal(first.Data(), std::span(want).first(first.Size())) ||
      (want.size() <= kLimit && first.Size() != want.size())) {
    __builtin_trap();
  }

  const td0::MemoryStream half = Expand(reused, input.first(size / 2));
  if (half.Size() > first.Size() || !std::ranges::equal(half.Data(), first.Data().first(half.Data().size()))) {
    __builtin_trap();
  }

  const auto plain = input.first(std::min<std::size_t>(size, 8192));
  const td0::MemoryStream back = Expand(reused, td0::test::CompressLzhuf(plain));
  if (!std::ranges::equal(back.Data(), plain)) __builtin_trap();
  return 0;
}
