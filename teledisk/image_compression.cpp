#include "teledisk/image_compression.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "stream/byte_order.h"
#include "stream/gathering_stream.h"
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
constexpr std::uint8_t kSpareZeros[kSpareBytes] = {};

}  // namespace

LoadError CompressionRefusal(std::span<const std::uint8_t> header, std::size_t size) noexcept {
  if (size < kImageHeaderSize) return LoadError::kSignature;
  LoadError error = CheckImageHeader(header.first(std::min(header.size(), kImageHeaderSize)));
  if (error == LoadError::kNone && header[0] != 'T') error = LoadError::kSignature;
  static_assert(kMaxCompressiblePlainSize == kImageHeaderSize + kMaxExpandedSize - kSpareBytes);
  if (error == LoadError::kNone && size > kMaxCompressiblePlainSize) error = LoadError::kTooLarge;
  return error;
}

CompressToStreamResult CompressTelediskImage(std::span<const std::span<const std::uint8_t>> plain,
                                             LzhufEncoder& encoder, Stream& output) {
  CompressToStreamResult result;
  // The header, wherever the pieces cut it; then the body's pieces and the
  // spare byte, as one stream.
  std::uint8_t header[kImageHeaderSize] = {};
  std::size_t size = 0;
  std::vector<std::span<const std::uint8_t>> body;
  body.reserve(plain.size() + 1);
  for (const std::span<const std::uint8_t> piece : plain) {
    const std::size_t head = size < kImageHeaderSize ? std::min(piece.size(), kImageHeaderSize - size) : 0;
    std::copy_n(piece.begin(), head, header + size);
    size += piece.size();
    if (piece.size() > head) body.push_back(piece.subspan(head));
  }
  result.error = CompressionRefusal(std::span<const std::uint8_t>(header, std::min(size, kImageHeaderSize)), size);
  if (result.error != LoadError::kNone) return result;
  body.emplace_back(kSpareZeros, kSpareBytes);

  header[0] = 't';
  header[1] = 'd';
  header[4] = kCompressedVersion;
  // The check covers the signature and the version, so it is made anew.
  PutLe16(header + 10, Crc16(std::span<const std::uint8_t>(header, 10)));
  // The encoder's blocks gathered into writes of up to 64 KiB.
  GatheringStream gathered(output);
  gathered.Write(header, sizeof header);
  encoder.Compress(body, gathered);
  result.complete = gathered.Flush();
  result.written = gathered.written();
  return result;
}

CompressImageResult CompressTelediskImage(std::span<const std::uint8_t> plain, LzhufEncoder& encoder) {
  CompressImageResult result;
  MemoryStream output;
  // Nine bits a byte: more than bytes without any repeats take, whose
  // literals' codes stay near eight bits; past that the stream grows.
  // (Not for an image too large to compress, which is refused.)
  if (plain.size() <= kMaxCompressiblePlainSize) output.Reserve(plain.size() + plain.size() / 8 + 64);
  const std::span<const std::uint8_t> pieces[] = {plain};
  result.error = CompressTelediskImage(pieces, encoder, output).error;
  if (result.ok()) result.image = output.Take();
  return result;
}

CompressImageResult CompressTelediskImage(std::span<const std::uint8_t> plain) {
  const auto encoder = std::make_unique<LzhufEncoder>();
  return CompressTelediskImage(plain, *encoder);
}

}  // namespace td0
