// The images every benchmark of one run measures, made once.
#pragma once

#include <string>
#include <vector>

#include "tests/support/image_builder.h"

namespace td0::bench {

struct Image {
  std::string name;
  test::Bytes bytes;
};

// The realistic floppy, compressed by the test encoder ("floppy"), then each
// real "td" image beside the project when present.
const std::vector<Image>& CompressedImages();
// The same floppy plain, then each real "TD" image beside the project.
const std::vector<Image>& PlainImages();

}  // namespace td0::bench
