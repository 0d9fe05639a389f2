// The smallest data block for a sector's bytes, as a plain image stores it
// (records.h): a pattern block when the sector is one byte pair repeated,
// runs where they save bytes, raw otherwise.
//
//   raw      BlockLength = n + 1, Encoding 0, the n bytes
//   pattern  BlockLength = 5, Encoding 1, RepeatCount (2), Pattern (2)
//   runs     BlockLength = 1 + the runs, Encoding 2, then runs of
//              00 n bytes[n]        n literal bytes (1..255)
//              01 n pattern[2]      the pair repeated n times (1..255)
//
// The runs are chosen by a shortest path over the places where a run may
// begin in the stretches of repeats a smallest plan can need, so no other
// split into literal and repeated runs is smaller (where two tie, either may
// be written); a sector without a pattern run of three pairs is known raw
// from one cheap pass, without planning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace td0 {

enum class BlockEncoding : std::uint8_t { kRaw = 0, kPattern = 1, kRuns = 2 };

// The largest block EncodeDataBlock writes for n data bytes: a raw one.
constexpr std::size_t MaxDataBlockSize(std::size_t n) noexcept { return 3 + n; }

// Appends the data block for `data` (at most 65534 bytes, as BlockLength is
// 16 bits) to `out`, BlockLength field included, and returns its encoding.
// With raw_only every block is raw. Scratch space for the runs is taken
// from `scratch`, which a caller may keep from sector to sector.
BlockEncoding EncodeDataBlock(std::span<const std::uint8_t> data, bool raw_only, std::vector<std::uint8_t>& out,
                              std::vector<std::uint32_t>& scratch);

// The fewest bytes EncodeDataBlock(data, raw_only, ...) appends: exact for
// a raw or pattern block, the smallest run block otherwise. One cheap pass,
// no planning: for refusing an image too large before it is planned.
std::size_t DataBlockSizeAtLeast(std::span<const std::uint8_t> data, bool raw_only);

}  // namespace td0
