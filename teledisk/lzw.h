// Expansion of "td" images older than format version 2.0 (Teledisk 1.x):
// 12-bit LZW in blocks, each with a table of its own.
//
//   block := count (16-bit LE, nibbles = 3 x codes)  codes ((count + 1) / 2 bytes)
//   codes := pairs of codes in three bytes, read as a 24-bit LE number: low 12
//            bits the first code, high 12 the second; an odd last code takes
//            two bytes, its low 12 bits
//
// Codes 0..255 stand for their byte. From the second code of a block on,
// every code adds an entry: the previous code's string and the first byte of
// this one's (a code naming the entry being added is the previous string and
// its own first byte). The table stops growing at 4096 entries. A full block
// holds 4096 codes in 6144 bytes; the data end after a shorter block or at
// the end of the input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/stream.h"
#include "teledisk/records.h"

namespace td0 {

// Expands the blocks from input's position to its end into output, from
// output's position on, and returns the number of bytes written. Stops
// without error, keeping what was written, at damaged data: a code beyond the
// table (a first code above 255 included), a count of more than 4096 codes, a
// block cut short (its whole codes are still expanded) or a code whose string
// would take the output past `limit`; a crafted block of 6 KiB can call for
// some 8 MB. Never reads or writes outside its buffers; the reader meets a
// short result as any data cut short.
std::uint32_t ExpandLzwImage(Stream& output, Stream& input, std::size_t limit = kMaxExpandedSize);

}  // namespace td0
