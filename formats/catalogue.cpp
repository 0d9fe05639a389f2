// The catalogue's table: one row per format, Teledisk first.
#include <algorithm>
#include <array>
#include <cctype>

#include "formats/edsk.h"
#include "formats/format.h"
#include "formats/hfe.h"
#include "formats/imd.h"
#include "formats/raw.h"
#include "formats/scl.h"
#include "formats/teledisk.h"
#include "formats/trd.h"

namespace td0::formats {

namespace {

// Each extension keeps its dot, because FormatOfExtension compares from the last dot on.
constexpr std::string_view kTeledisk[] = {".td0"};
constexpr std::string_view kImd[] = {".imd"};
constexpr std::string_view kDsk[] = {".dsk"};
constexpr std::string_view kHfe[] = {".hfe"};
constexpr std::string_view kRaw[] = {".img", ".ima"};
constexpr std::string_view kTrd[] = {".trd"};
constexpr std::string_view kScl[] = {".scl"};

// Separate from WriteEntry because WriteImd takes its own options as a further argument, which the
// template's function type has no place for.
WriteResult WriteImdEntry(const DiskImage& disk, const WriteOptions& options) {
  WriteResult r;
  if (!disk.holds_data()) {
    r.error = WriteError::kDataNotKept;
    return r;
  }
  r.output = WriteImd(disk, options.imd, options.refer_to_disk);
  return r;
}

// A writer that takes no options but refer_to_disk and refuses only a disk
// without its data.
template <FormatOutput (*Write)(const DiskImage&, bool)>
WriteResult WriteEntry(const DiskImage& disk, const WriteOptions& options) {
  WriteResult r;
  if (!disk.holds_data()) {
    r.error = WriteError::kDataNotKept;
    return r;
  }
  r.output = Write(disk, options.refer_to_disk);
  return r;
}

// A tie of confidence goes to the earlier row: raw before TRD, so that the
// sizes both claim stay raw images.
constexpr std::array<Format, 7> kFormats = {{
    {FormatId::kTeledisk, "td0", kTeledisk, kAllFields, IdentifyTeledisk, ReadTeledisk, WriteTeledisk},
    {FormatId::kImageDisk, "imd", kImd, kFieldComment | kFieldDataRate, IdentifyImd, ReadImd, WriteImdEntry},
    {FormatId::kExtendedDsk, "dsk", kDsk, kFieldDataRate, IdentifyEdsk, ReadEdsk, WriteEntry<WriteEdsk>},
    {FormatId::kHfe, "hfe", kHfe, kFieldDataRate, IdentifyHfe, ReadHfe, WriteEntry<WriteHfe>},
    {FormatId::kRaw, "raw", kRaw, 0, IdentifyRaw, ReadRaw, WriteRaw},
    {FormatId::kTrd, "trd", kTrd, 0, IdentifyTrd, ReadTrd, WriteTrd},
    {FormatId::kScl, "scl", kScl, 0, IdentifyScl, ReadScl, WriteScl},
}};

// The sizes are compared first, since std::equal reads as many characters of b as a has. The casts
// keep bytes above 127 from reaching std::tolower as negative values, which it does not accept.
bool EqualNoCase(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// The span refers to the static table, so it and pointers to its rows stay valid for the whole
// run.
std::span<const Format> Formats() noexcept { return kFormats; }

// An id found in no row gives the first row, Teledisk, so the reference is valid for any id.
const Format& FormatOf(FormatId id) noexcept {
  for (const Format& f : kFormats) {
    if (f.id == id) return f;
  }
  return kFormats.front();
}

const Format* FormatNamed(std::string_view name) noexcept {
  for (const Format& f : kFormats) {
    if (EqualNoCase(f.name, name)) return &f;
  }
  return nullptr;
}

const Format* FormatOfExtension(std::string_view path) noexcept {
  // Only the last component's extension counts: "a.imd/b" has none.
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A leading dot starts a name, not an extension, so ".td0" alone gives null; "a.td0.img" is
  // judged by ".img".
  if (dot == std::string_view::npos || dot == 0) return nullptr;
  const std::string_view extension = name.substr(dot);
  for (const Format& f : kFormats) {
    for (const std::string_view e : f.extensions) {
      if (EqualNoCase(e, extension)) return &f;
    }
  }
  return nullptr;
}

// Every row judges the bytes, as a later one may be surer than the first to claim them. The strict
// comparison keeps the earlier row in a tie; null means that no row rose above kNone.
const Format* IdentifyFormat(std::span<const std::uint8_t> bytes) noexcept {
  const Format* best = nullptr;
  Confidence surest = Confidence::kNone;
  for (const Format& f : kFormats) {
    const Confidence c = f.identify(bytes);
    if (c > surest) {
      surest = c;
      best = &f;
    }
  }
  return best;
}

// Takes from all fields those the source did not record, a comment the disk lacks, and those the
// target carries; the rest would be lost. With a comment and nothing unrecorded, "imd" drops all
// but comment and data rate, and "raw" drops all.
HeaderFields DroppedFields(const DiskImage& disk, HeaderFields not_recorded, const Format& target) noexcept {
  HeaderFields known = static_cast<HeaderFields>(kAllFields & ~not_recorded);
  if (!disk.comment) known = static_cast<HeaderFields>(known & ~kFieldComment);
  return static_cast<HeaderFields>(known & ~target.carries);
}

}  // namespace td0::formats
