#include "bench/images.h"

#include <fstream>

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

  const std::string dir = test::SharedFixtureDir();
  if (dir.empty()) return sets;
  std::ifstream manifest(dir + "/MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);  // column names
  while (std::getline(manifest, line)) {
    const std::string file = line.substr(0, line.find('\t'));
    if (file.size() <= 4) continue;
    Image image{file.substr(0, file.size() - 4), test::ReadFileBytes(dir + "/" + file)};
    if (image.bytes.size() < 12) continue;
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
