#include "bench/images.h"

#include <utility>

#include "bench/floppy_image.h"
#include "teledisk/crc16.h"
#include "tests/support/compressed_image.h"
#include "tests/support/disk_records.h"

namespace td0::bench {

namespace {

// The test encoder keeps the plain header's check; Teledisk's is over the
// header as written, "td" included, and libdsk refuses an image without it.
test::Bytes Compressed(const test::Bytes& plain) {
  test::Bytes image = test::CompressImage(plain);
  PutLe16(image.data() + 10, Crc16(image.data(), 10));
  return image;
}

struct Sets {
  std::vector<Image> compressed;
  std::vector<Image> plain;
};

Sets MakeSets() {
  Sets sets;
  const test::Bytes floppy = FloppyImage(21);
  sets.compressed.push_back({"floppy", Compressed(floppy)});
  sets.plain.push_back({"floppy", floppy});

  for (test::NamedImage& real : test::RealImages()) {
    if (real.name.size() <= 4 || real.image.size() < 12) continue;
    Image image{real.name.substr(0, real.name.size() - 4), std::move(real.image)};
    (image.bytes[0] == 't' ? sets.compressed : sets.plain).push_back(std::move(image));
  }
  return sets;
}

const Sets& AllSets() {
  static const Sets sets = MakeSets();
  return sets;
}

}  // namespace

const std::vector<Image>& CompressedImages() { return AllSets().compressed; }
const std::vector<Image>& PlainImages() { return AllSets().plain; }

}  // namespace td0::bench
