// The catalogue of disk-image formats: every format td0 reads or writes is
// one stateless entry here, and the front ends reach formats only through
// it. An entry names the format (its --to word and file extensions), tells
// from a file's content how sure it is that the file is of its kind, reads
// a file into the Teledisk model of a disk (teledisk/model.h) with what the
// model cannot hold, and writes the model with what the format cannot
// carry. Entries keep no state: a read or write needs only its arguments,
// so any number run at once on any threads.
//
// Adding a format: its file pair here (identify, read, write over io.h's
// types), its row in catalogue.cpp, a fuzz corpus, and its words in
// tools/td0/describe.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "formats/io.h"
#include "teledisk/model.h"

namespace td0::formats {

struct Format {
  FormatId id;
  std::string_view name;  // the --to word: "td0", "imd", "dsk", "hfe", "raw", "trd", "scl"
  // File extensions, lower case with the dot, the first the one written.
  std::span<const std::string_view> extensions;
  // Header fields the format carries (kAllFields for Teledisk).
  HeaderFields carries;
  Confidence (*identify)(std::span<const std::uint8_t> bytes) noexcept;
  ReadResult (*read)(std::span<const std::uint8_t> bytes, const ReadOptions& options);
  WriteResult (*write)(const DiskImage& disk, const WriteOptions& options);
};

// Every format, Teledisk first.
std::span<const Format> Formats() noexcept;
const Format& FormatOf(FormatId id) noexcept;
// The format named `name` (its --to word, any case), or none.
const Format* FormatNamed(std::string_view name) noexcept;
// The format whose extension ends `path` (any case), or none.
const Format* FormatOfExtension(std::string_view path) noexcept;

// The format `bytes` are, the surest identification; none when no format
// knows them.
const Format* IdentifyFormat(std::span<const std::uint8_t> bytes) noexcept;

// The header fields a conversion of `disk` (read with `not_recorded`) to
// `target` leaves behind: those the source recorded and the target does
// not carry; the comment only where the disk has one.
HeaderFields DroppedFields(const DiskImage& disk, HeaderFields not_recorded, const Format& target) noexcept;

}  // namespace td0::formats
