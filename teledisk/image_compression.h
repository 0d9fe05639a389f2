// A plain Teledisk image saved as Teledisk's "advanced compression" saves
// it: the same 12-byte header with the signature "td" and version 21, its
// check made anew over its bytes 0..9, and every byte after the header (the
// comment block, the tracks, anything after the end marker) one
// LZSS-Huffman stream (LzhufEncoder), which expands to exactly those bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "teledisk/load_error.h"
#include "teledisk/lzhuf_encoder.h"
#include "stream/stream.h"
#include "teledisk/records.h"

namespace td0 {

// The largest plain image CompressTelediskImage takes: a body (and its spare
// byte) of at most kMaxExpandedSize bytes, as much as a load expands.
inline constexpr std::size_t kMaxCompressiblePlainSize = kImageHeaderSize + kMaxExpandedSize - 1;

struct CompressImageResult {
  // The compressed image; empty when refused.
  std::vector<std::uint8_t> image;
  // kNone, or why the input was refused: CheckImageHeader's verdict, or
  // kSignature for an image that is already compressed ("td"), or kTooLarge
  // for a body of more than kMaxExpandedSize bytes, more than a load expands.
  LoadError error = LoadError::kNone;

  bool ok() const { return error == LoadError::kNone; }
};

// Compresses the plain image `plain` with `encoder`: the body after the
// header, then one spare zero byte (as Teledisk's own streams have spare
// bytes after the end marker, and some readers need one), as one stream.
// Only the input is read; the result's room is made once, for nine bits a
// byte of the input (std::bad_alloc when there is no memory). ReadTeledisk
// gives the result the blob it gives the input.
CompressImageResult CompressTelediskImage(std::span<const std::uint8_t> plain, LzhufEncoder& encoder);
// The same with an encoder of its own; reentrant.
CompressImageResult CompressTelediskImage(std::span<const std::uint8_t> plain);

// Why a plain image of `size` bytes whose first bytes are `header` (12 or
// more of them) would be refused as above; kNone when it would not.
LoadError CompressionRefusal(std::span<const std::uint8_t> header, std::size_t size) noexcept;

struct CompressToStreamResult {
  // kNone, or why the input was refused (as above; nothing is written then).
  LoadError error = LoadError::kNone;
  // The compressed image's bytes output accepted.
  std::uint64_t written = 0;
  // Output accepted every byte it was given.
  bool complete = false;

  bool ok() const { return error == LoadError::kNone && complete; }
};

// The plain image given as pieces, joined in order (the bytes and the data
// inserts of TelediskImageBytes, say; any of them may be empty), compressed
// as above into `output` from its position on, its bytes written as they
// are made: neither the plain image nor the compressed one is gathered.
CompressToStreamResult CompressTelediskImage(std::span<const std::span<const std::uint8_t>> plain,
                                             LzhufEncoder& encoder, Stream& output);

}  // namespace td0
