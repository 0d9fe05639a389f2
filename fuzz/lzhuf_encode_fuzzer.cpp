// LZSS-Huffman compression: any bytes as a body to compress. The stream
// expands to exactly those bytes with or without its spare byte, from reused
// and from fresh encoder state alike; padded with zeros it expands to them
// and perhaps a byte or two more.
// The first byte may ask for the bytes repeated, so that matches run long,
// the ring wraps and the encoder's buffer is refilled. In pieces the input
// gives the stream it gives whole.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "stream/memory_stream.h"
#include "teledisk/lzhuf.h"
#include "teledisk/lzhuf_encoder.h"

namespace {

td0::MemoryStream Compress(td0::LzhufEncoder& encoder, std::span<const std::uint8_t> data, td0::LzhufPadding padding) {
  td0::MemoryStream output;
  if (encoder.Compress(data, output, padding) != output.Size()) __builtin_trap();
  return output;
}

td0::MemoryStream Expand(td0::LzhufDecoder& decoder, std::span<const std::uint8_t> stream) {
  td0::MemoryView view(stream);
  td0::MemoryStream output;
  decoder.ExpandCompressedImage(output, view, static_cast<std::uint32_t>(stream.size()));
  return output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Reused across inputs, as a program compressing many images would.
  static const auto reused = std::make_unique<td0::LzhufEncoder>();
  static const auto decoder = std::make_unique<td0::LzhufDecoder>();
  std::vector<std::uint8_t> input(data, data + size);
  if (size > 1 && size <= 4096 && (data[0] & 0x80) != 0) {
    // Up to 40 copies, 160 KiB at most.
    const std::size_t copies = 2 + (data[0] & 0x1F) + (data[0] & 0x40 ? 7 : 0);
    for (std::size_t k = 1; k < copies; ++k) input.insert(input.end(), data, data + size);
  }

  // Padded with spare bytes, as by default (two, or one where no code is long
  // enough for two), and without.
  const td0::MemoryStream stream = Compress(*reused, input, td0::LzhufPadding::kSpareBytes);
  const td0::MemoryStream exact = Compress(*reused, input, td0::LzhufPadding::kNoExtraToken);
  if (input.empty() ? stream.Size() != 0 || exact.Size() != 0
                    : stream.Size() != exact.Size() + 2 && stream.Size() != exact.Size() + 1) {
    __builtin_trap();
  }
  for (const auto* s : {&stream, &exact}) {
    const td0::MemoryStream back = Expand(*decoder, s->Data());
    if (!std::ranges::equal(back.Data(), input)) __builtin_trap();
  }

  const auto fresh = std::make_unique<td0::LzhufEncoder>();
  const td0::MemoryStream again = Compress(*fresh, input, td0::LzhufPadding::kSpareBytes);
  if (!std::ranges::equal(again.Data(), stream.Data())) __builtin_trap();

  // Pieces of the lengths the input's own bytes say (empty ones among them).
  std::vector<std::span<const std::uint8_t>> pieces;
  for (std::size_t at = 0, k = 0; at < input.size(); ++k) {
    const std::size_t n = k % 7 == 3 ? 0 : std::min<std::size_t>(input.size() - at, 1 + data[k % size] * 151u % 5003u);
    pieces.push_back(std::span<const std::uint8_t>(input).subspan(at, n));
    at += n;
  }
  td0::MemoryStream joined;
  reused->Compress(pieces, joined, td0::LzhufPadding::kSpareBytes);
  if (!std::ranges::equal(joined.Data(), stream.Data())) __builtin_trap();

  const td0::MemoryStream zeros = Compress(*reused, input, td0::LzhufPadding::kZeros);
  if (zeros.Size() != exact.Size()) __builtin_trap();
  const td0::MemoryStream longer = Expand(*decoder, zeros.Data());
  if (longer.Size() < input.size() || !std::ranges::equal(longer.Data().first(input.size()), input)) {
    __builtin_trap();
  }
  return 0;
}
