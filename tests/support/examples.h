// The bundled sample images under examples/, made from this project alone:
// make_examples writes them, and a test checks the committed files still
// equal what these give.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/image_builder.h"

namespace td0::test {

// A small double-sided disk: 2 cylinders, 9 sectors of 512 bytes, all three
// data encodings, a comment, and one sector without data.
Bytes SampleImage();
// The same disk saved compressed: "td", version 21, LZSS-Huffman.
Bytes SampleCompressedImage();

// Every sample: its file name under examples/ and its bytes.
std::vector<std::pair<std::string, Bytes>> ExampleFiles();

}  // namespace td0::test
