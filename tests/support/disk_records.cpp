/*
 * Converts between "DISK" blobs and lists of records, and loads the images the tests run on.
 * MakeDiskBlob and ParseDiskBlob are opposites sharing one layout: a chunk head, records of a
 * fixed head plus data_length bytes, then a terminator byte. Image loading goes from
 * SharedFixtureDir through the manifest's names to ReadFileBytes, so an absent directory gives an
 * empty list rather than an error.
 */
#include "tests/support/disk_records.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <tuple>
#include <utility>

#include "stream/byte_order.h"

namespace td0::test {

// Stops at the first malformed record but still returns those read before it, so a caller that
// needs the whole blob must look at `ok`, which may be null.
std::vector<ParsedRecord> ParseDiskBlob(std::span<const std::uint8_t> blob, bool* ok) {
  std::vector<ParsedRecord> records;
  // The size test stands first so that the tag and length reads stay inside the blob. The length
  // field counts what follows the chunk head: with no records it is 1, for the terminator.
  bool good = blob.size() >= kDiskChunkHeadSize + 1 &&
              std::equal(kDiskTag.begin(), kDiskTag.end(), blob.begin()) &&
              GetLe32(blob.data() + 4) == blob.size() - kDiskChunkHeadSize;
  std::size_t at = kDiskChunkHeadSize;
  while (good && at < blob.size() && blob[at] != kRecordTerminator) {
    // `at` never passes blob.size(), so the subtraction cannot wrap, whatever length a record
    // claims.
    if (blob.size() - at < kSectorRecordHeadSize) {
      good = false;
      break;
    }
    ParsedRecord r;
    r.head = GetSectorRecordHead(blob.data() + at);
    at += kSectorRecordHeadSize;
    if (blob.size() - at < r.head.data_length) {
      good = false;
      break;
    }
    r.data.assign(blob.begin() + static_cast<std::ptrdiff_t>(at),
                  blob.begin() + static_cast<std::ptrdiff_t>(at + r.head.data_length));
    at += r.head.data_length;
    records.push_back(std::move(r));
  }
  // The terminator must be the last byte. If the loop ran to the end without meeting one, `at`
  // equals the size and this fails too.
  if (good) good = at + 1 == blob.size();
  if (ok != nullptr) *ok = good;
  return records;
}

bool operator==(const ParsedRecord& a, const ParsedRecord& b) {
  const auto key = [](const SectorRecord& h) {
    return std::tuple(h.cylinder, h.side, h.id_cylinder, h.id_side, h.id_sector, h.size_code, h.data_length);
  };
  return key(a.head) == key(b.head) && a.data == b.data;
}

void PrintTo(const ParsedRecord& r, std::ostream* os) {
  *os << "{cyl " << int{r.head.cylinder} << " side " << int{r.head.side} << " id " << int{r.head.id_cylinder}
      << "/" << int{r.head.id_side} << "/" << int{r.head.id_sector} << " code " << int{r.head.size_code}
      << " length " << r.head.data_length << " data " << r.data.size() << " bytes";
  for (std::size_t i = 0; i < std::min<std::size_t>(r.data.size(), 8); ++i) *os << ' ' << int{r.data[i]};
  *os << "}";
}

std::vector<std::uint8_t> MakeDiskBlob(std::span<const ParsedRecord> records) {
  std::vector<std::uint8_t> blob(kDiskChunkHeadSize);
  std::copy(kDiskTag.begin(), kDiskTag.end(), blob.begin());
  std::copy(kDiskPrefix.begin(), kDiskPrefix.end(), blob.begin() + kChunkHeadSize);
  for (const auto& r : records) {
    // Kept as an offset, since the resize may move the bytes.
    const std::size_t at = blob.size();
    blob.resize(at + kSectorRecordHeadSize);
    PutSectorRecordHead(blob.data() + at, r.head);
    blob.insert(blob.end(), r.data.begin(), r.data.end());
  }
  blob.push_back(kRecordTerminator);
  // Filled in last, when the size of all the records is known.
  PutLe32(blob.data() + 4, static_cast<std::uint32_t>(blob.size() - kDiskChunkHeadSize));
  return blob;
}

std::string HexDiff(std::span<const std::uint8_t> want, std::span<const std::uint8_t> got) {
  std::size_t first = 0;
  while (first < want.size() && first < got.size() && want[first] == got[first]) ++first;
  std::string out = "sizes want " + std::to_string(want.size()) + ", got " +
                    std::to_string(got.size()) + "; first difference at " + std::to_string(first) + "\n";
  // Starts two rows of 16 before the row with the difference, or at 0: a first difference at 100
  // lies in row 96, so bytes 64 to 143 are shown.
  const std::size_t from = first / 16 * 16 >= 32 ? first / 16 * 16 - 32 : 0;
  char line[16];
  for (const auto& [name, bytes] : {std::pair{"want", want}, std::pair{"got ", got}}) {
    out += name;
    for (std::size_t i = from; i < std::min(bytes.size(), from + 80); ++i) {
      std::snprintf(line, sizeof line, "%s%02X", i == first ? " [" : " ", bytes[i]);
      out += line;
    }
    out += "\n";
  }
  return out;
}

std::string SharedFixtureDir() {
  const std::string dir = TD0_SHARED_FIXTURES;
  // The manifest is probed, so a directory without one counts as absent.
  std::ifstream probe(dir + "/MANIFEST.tsv");
  return probe ? dir : std::string{};
}

std::vector<std::string> SharedFixtureFiles() {
  std::vector<std::string> names;
  const std::string dir = SharedFixtureDir();
  if (dir.empty()) return names;
  std::ifstream manifest(dir + "/MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);  // column names
  while (std::getline(manifest, line)) {
    // Without a tab, find gives npos and the whole line is the name.
    const std::string name = line.substr(0, line.find('\t'));
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<NamedImage> RealImages() {
  std::vector<NamedImage> images;
  const std::string dir = SharedFixtureDir();
  if (dir.empty()) {
    std::cout << "note: no real images (../shared/fixtures/td0 is absent); the project's own images only\n";
    return images;
  }
  for (const std::string& file : SharedFixtureFiles()) images.push_back({file, ReadFileBytes(dir + "/" + file)});
  return images;
}

std::vector<NamedImage> SampleAndRealImages(const std::string& sample_path) {
  std::vector<NamedImage> images = {{"sample", ReadFileBytes(sample_path)}};
  for (NamedImage& real : RealImages()) images.push_back(std::move(real));
  return images;
}

}  // namespace td0::test
