// Reading a "DISK" blob back into records, and showing bytes when a
// comparison fails.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "container/container.h"

namespace td0::test {

struct ParsedRecord {
  SectorRecord head;
  std::vector<std::uint8_t> data;
};

// Equal heads (Reserved aside) and data.
bool operator==(const ParsedRecord& a, const ParsedRecord& b);
void PrintTo(const ParsedRecord& record, std::ostream* os);

// A blob of one "DISK" chunk holding `records` as given (each head's
// DataLength as it stands, then its data bytes) and the terminator.
std::vector<std::uint8_t> MakeDiskBlob(std::span<const ParsedRecord> records);

// The records of a blob that holds one "DISK" chunk (checked with gtest
// assertions by the caller through `ok`).
std::vector<ParsedRecord> ParseDiskBlob(std::span<const std::uint8_t> blob, bool* ok = nullptr);

// A hex dump of want against got, marking the first difference.
std::string HexDiff(std::span<const std::uint8_t> want, std::span<const std::uint8_t> got);

// The directory of the real images beside the project, or "" when absent.
std::string SharedFixtureDir();
// The file names its manifest lists; none when the directory is absent.
std::vector<std::string> SharedFixtureFiles();

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

struct NamedImage {
  std::string name;
  std::vector<std::uint8_t> image;
};
// Every real image beside the project, named by its file, with its bytes,
// in the manifest's order; none, with a note printed, when they are absent.
std::vector<NamedImage> RealImages();
// The bundled sample, named "sample", then RealImages().
std::vector<NamedImage> SampleAndRealImages(const std::string& sample_path);

}  // namespace td0::test
