#include "teledisk/image_compression.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "stream/byte_order.h"
#include "stream/memory_stream.h"
#include "teledisk/crc16.h"
#include "teledisk/blob_reader.h"
#include "teledisk/records.h"

namespace td0 {

namespace {

// The version that marks an LZSS-Huffman body (20 or more), as Teledisk 2.1x writes it.
constexpr std::uint8_t kCompressedVersion = 21;
static_assert(kCompressedVersion >= kFirstLzhufVersion && kCompressedVersion <= kMaxVersion);

// Zero bytes after the body, inside the stream. Teledisk's own streams
// expand to a spare byte or more after the end marker, and MAME's floptool
// reads a stream to its end only when there is one.
constexpr std::size_t kSpareBytes = 1;

}  // namespace

namespace {

// `owned`, when not null, is `plain`, taken over: its body is compressed
// where it lies, with the spare byte added at its end, instead of a copy.
CompressImageResult Compress(std::span<const std::uint8_t> plain, LzhufEncoder& encoder,
                             std::vector<std::uint8_t>* owned) {
  CompressImageResult result;
  result.error = CheckImageHeader(plain);
  if (result.error == LoadError::kNone && plain[0] != 'T') result.error = LoadError::kSignature;
  static_assert(kMaxCompressiblePlainSize == kImageHeaderSize + kMaxExpandedSize - kSpareBytes);
  if (result.error == LoadError::kNone && plain.size() > kMaxCompressiblePlainSize) {
    result.error = LoadError::kTooLarge;
  }
  if (result.error != LoadError::kNone) return result;

  std::uint8_t header[kImageHeaderSize];
  std::copy_n(plain.begin(), kImageHeaderSize, header);
  header[0] = 't';
  header[1] = 'd';
  header[4] = kCompressedVersion;
  // The check covers the signature and the version, so it is made anew.
  PutLe16(header + 10, Crc16(header, 10));

  const auto body = plain.subspan(kImageHeaderSize);
  MemoryStream output;
  // Nine bits a byte: more than bytes without any repeats take, whose
  // literals' codes stay near eight bits; past that the stream grows.
  output.Reserve(kImageHeaderSize + body.size() + body.size() / 8 + 64);
  output.Write(header, sizeof header);
  // The body and its spare byte as one stream; the encoder takes one span.
  if (owned != nullptr) {
    std::vector<std::uint8_t> stream = std::move(*owned);
    stream.resize(stream.size() + kSpareBytes, 0);
    encoder.Compress(std::span<const std::uint8_t>(stream).subspan(kImageHeaderSize), output);
  } else {
    std::vector<std::uint8_t> stream;
    stream.reserve(body.size() + kSpareBytes);
    stream.assign(body.begin(), body.end());
    stream.resize(body.size() + kSpareBytes, 0);
    encoder.Compress(stream, output);
  }
  result.image = output.Take();
  return result;
}

}  // namespace

CompressImageResult CompressTelediskImage(std::span<const std::uint8_t> plain, LzhufEncoder& encoder) {
  return Compress(plain, encoder, nullptr);
}

CompressImageResult CompressTelediskImage(std::vector<std::uint8_t>&& plain, LzhufEncoder& encoder) {
  CompressImageResult result = Compress(plain, encoder, &plain);
  std::vector<std::uint8_t>().swap(plain);
  return result;
}

CompressImageResult CompressTelediskImage(std::span<const std::uint8_t> plain) {
  const auto encoder = std::make_unique<LzhufEncoder>();
  return CompressTelediskImage(plain, *encoder);
}

}  // namespace td0
