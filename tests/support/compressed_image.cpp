#include "tests/support/compressed_image.h"

#include <stdexcept>

#include "stream/byte_order.h"
#include "teledisk/crc16.h"
#include "tests/support/lzhuf_encoder.h"
#include "tests/support/lzw_encoder.h"

namespace td0::test {

namespace {

// The two-byte check over the header's first ten bytes, as it is stored.
std::uint16_t HeaderCheck(std::span<const std::uint8_t> header) { return Crc16(header.first(10)); }

}  // namespace

Bytes CompressImage(std::span<const std::uint8_t> plain) {
  if (plain.size() < 12) throw std::invalid_argument("shorter than an image header");
  Bytes image(plain.begin(), plain.begin() + 12);
  // The header check covers the signature, so a correct one is made anew.
  const bool checked = GetLe16(image.data() + 10) == HeaderCheck(image);
  image[0] = 't';
  image[1] = 'd';
  if (checked) PutLe16(image.data() + 10, HeaderCheck(image));
  const auto body = plain.subspan(12);
  const Bytes packed = image[4] < 20 ? CompressLzw(body) : CompressLzhuf(body);
  image.insert(image.end(), packed.begin(), packed.end());
  return image;
}

}  // namespace td0::test
