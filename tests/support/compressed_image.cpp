#include "tests/support/compressed_image.h"

#include <stdexcept>

#include "tests/support/lzhuf_encoder.h"
#include "tests/support/lzw_encoder.h"

namespace td0::test {

Bytes CompressImage(std::span<const std::uint8_t> plain) {
  if (plain.size() < 12) throw std::invalid_argument("shorter than an image header");
  Bytes image(plain.begin(), plain.begin() + 12);
  image[0] = 't';
  image[1] = 'd';
  const auto body = plain.subspan(12);
  const Bytes packed = image[4] < 20 ? CompressLzw(body) : CompressLzhuf(body);
  image.insert(image.end(), packed.begin(), packed.end());
  return image;
}

}  // namespace td0::test
