// td0 info: what an image of any format td0 reads holds, as a readable
// table or as one JSON document per image: which format it is, what that
// format does not record, and the disk as the Teledisk model holds it.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "formats/format.h"
#include "teledisk/model.h"
#include "tools/td0/commands.h"
#include "tools/td0/common.h"
#include "tools/td0/describe.h"
#include "tools/td0/json.h"

namespace td0::cli {

namespace {

using formats::FormatId;

// Sector lists wrap before this column.
constexpr std::size_t kLineWidth = 100;

// The byte holds the version in tenths: 21 gives "2.1", and 10 gives "1.0".
std::string Version(std::uint8_t version) {
  return std::to_string(version / 10) + "." + std::to_string(version % 10);
}

// A rate of 0 means that the code names no known rate; the low two bits of the byte are then shown
// instead. The density note is added in both cases.
std::string DataRate(const HeaderInfo& h) {
  std::string text = h.data_rate_kbps() ? std::to_string(h.data_rate_kbps()) + " kbps"
                                        : "unknown rate code " + std::to_string(h.fields.data_rate & 0x03);
  return text + (h.single_density() ? ", single density (FM)" : "");
}

// The caller picks the character between date and time: a space in the table, a 'T' in JSON for
// the ISO 8601 form. The fields are printed as stored, with no check of their ranges, and snprintf
// keeps within the buffer.
std::string Date(const CommentTime& t, char between) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", t.year, t.month, t.day, between, t.hour,
                t.minute, t.second);
  return text;
}

// Bytes a terminal should not be given raw are shown as \xHH, and so that
// this reads back, a backslash as two.
std::string Printable(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    // Where char is signed, a byte from 0x80 up would be negative, so the ranges are tested on the
    // unsigned value.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      // Hex() puts two characters before its digits; they are dropped here, so that byte 0x07
      // comes out as \x07.
      out += "\\x" + Hex(c, 2).substr(2);
    }
  }
  return out;
}

// Codes from kFirstNoDataSizeCode up stand for no size in bytes, so SectorSize() is asked only for
// those below it and the others are shown by number.
std::string SizeText(std::uint8_t size_code) {
  return size_code < kFirstNoDataSizeCode ? std::to_string(SectorSize(size_code)) : "code" + std::to_string(size_code);
}

// "1 track", "2 tracks".
std::string Count(std::size_t n, const char* thing) {
  // Only 1 takes the singular, so an empty disk has "0 tracks".
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// The short fixed words for JSON. Null means that the tracks were not walked, which WriteJson()
// turns into a JSON null; the table uses EndSentence() instead.
const char* EndText(std::optional<WalkEnd> end) {
  if (!end) return nullptr;
  switch (*end) {
    case WalkEnd::kMarker:
      return "end marker";
    case WalkEnd::kEndOfData:
      return "end of data";
    case WalkEnd::kCutShort:
      return "cut short";
    case WalkEnd::kBadBlock:
      return "bad data block";
    case WalkEnd::kTooLarge:
      return "too large";
    case WalkEnd::kStopped:
      return "stopped";
  }
  return nullptr;
}

// Unlike EndText(), this weighs the end together with the trailing bytes, the compression and the
// salvage record, so one WalkEnd value can give different sentences.
std::string EndSentence(const DiskImage& disk) {
  if (!disk.end) return "not walked";
  switch (*disk.end) {
    case WalkEnd::kMarker:
      if (disk.trailing_bytes == 0) return "ends at the end marker";
      // A compressed stream's last bits expand to a few bytes past the
      // marker, as Teledisk's own do: part of the coding, not of the disk.
      if (disk.header.compression != Compression::kNone) {
        return "ends at the end marker (then " + Count(disk.trailing_bytes, "spare byte") + " of the compression)";
      }
      return "ends at the end marker, " + std::to_string(disk.trailing_bytes) + " bytes after it";
    case WalkEnd::kEndOfData:
      // Data that end here may still have stopped in the middle of a sector. The salvage record
      // tells that case from an image that merely lacks its end marker.
      if (disk.salvage && disk.salvage->record == Salvage::Record::kSectorData) {
        return "cut short: the data end inside a sector's data";
      }
      return "ends without an end marker";
    case WalkEnd::kCutShort:
      if (disk.salvage && disk.salvage->record == Salvage::Record::kSectorData) {
        return "cut short: the data end inside a sector's data";
      }
      return "cut short: the data end inside a header";
    case WalkEnd::kBadBlock:
      return "a data block does not yield its sector";
    case WalkEnd::kTooLarge:
      return "larger than a load accepts";
    case WalkEnd::kStopped:
      break;
  }
  return "stopped";
}


// Sums over all tracks of one image, shared by the table, the JSON document and the brief line.
struct Totals {
  std::size_t sectors = 0, with_data = 0, data_bytes = 0;
};

// An overload of the Count() above, chosen by its argument. data_length is added without a look at
// has_data, so the byte total relies on sectors without data having a length of 0.
Totals Count(const DiskImage& disk) {
  Totals t;
  for (const auto& track : disk.tracks) {
    for (const auto& s : track.sectors) {
      ++t.sectors;
      if (s.has_data) ++t.with_data;
      t.data_bytes += s.data_length;
    }
  }
  return t;
}

// "7", "7:512", "39/1/100[no-id]": the full ID only where it differs from the track.
std::string SectorToken(const TrackInfo& track, const SectorInfo& s, bool with_size,
                        std::set<std::uint8_t>& flags_seen) {
  // Both cylinder and side must agree with the track for the short form. On cylinder 5, side 0, a
  // sector 7 whose ID says cylinder 39 is shown as "39/0/7".
  std::string token = s.id_cylinder == track.cylinder && s.id_side == track.head()
                          ? std::to_string(s.id_sector)
                          : std::to_string(s.id_cylinder) + "/" + std::to_string(s.id_side) + "/" +
                                std::to_string(s.id_sector);
  if (with_size) token += ":" + SizeText(s.size_code);
  std::string marks;
  // Marks follow the order of kSectorFlags, with a comma before all but the first. The bits met
  // are also put in flags_seen, from which PrintTable() later picks the flags it has to explain.
  for (const auto& f : kSectorFlags) {
    if (s.flags & f.bit) {
      marks += (marks.empty() ? "" : ",") + std::string(f.token);
      flags_seen.insert(f.bit);
    }
  }
  // Set bits that have no name are shown together as one hex number, so that they do not vanish
  // from the table.
  if (const std::uint8_t other = UnnamedSectorFlags(s.flags)) {
    marks += (marks.empty() ? "" : ",") + Hex(other, 2);
  }
  // A check value counts only where there are data for it to cover; a sector without data is not
  // marked for it.
  if (s.has_data && !s.check.ok()) marks += (marks.empty() ? "" : ",") + std::string("bad-check");
  if (s.partial) marks += (marks.empty() ? "" : ",") + std::string("partial");
  return marks.empty() ? token : token + "[" + marks + "]";
}

// The computed value appears only when it differs from the stored one; digits is the width of both
// in hex.
std::string CheckText(const CheckValue& check, int digits) {
  return check.ok() ? Hex(check.stored, digits) + " ok"
                    : Hex(check.stored, digits) + ", computed " + Hex(check.computed, digits) +
                          " (mismatch)";
}

// Prints the header, then the comment, then the tracks, and stops early where a part is missing.
// The legend has to come after the rows, because the flags and the density it explains are
// collected while they are printed.
void PrintTable(const std::string& path, const LoadedImage& loaded, Report& r) {
  const DiskImage& disk = loaded.read.disk;
  const HeaderInfo& h = disk.header;
  const FormatId format = loaded.format->id;
  const formats::HeaderFields unknown = loaded.read.not_recorded;
  // A field the file does not record is said so, not shown as the value chosen for it.
  const auto field = [&](formats::HeaderFields f, const std::string& value) {
    // unknown is a set of bits, one for each field. The value is passed in ready made even when
    // the bit is set and it is not used.
    return (unknown & f) != 0 ? NotRecordedText(format) : value;
  };
  r.Out("%s\n", path.c_str());
  r.Out("  format        %s\n", FormatTitle(format));
  if (format == FormatId::kTeledisk) {
    r.Out("  signature     %c%c\n", h.fields.signature[0], h.fields.signature[1]);
    r.Out("  compression   %s", CompressionName(h.compression));
    if (h.compression != Compression::kNone) {
      // The image header itself is not part of the compressed data, so its size is taken off the
      // file size before the two are compared.
      r.Out(", %zu bytes expanded to %zu", disk.image_size - kImageHeaderSize, disk.expanded_size);
    }
    r.Out("\n  version       %s\n", Version(h.fields.version).c_str());
  }
  r.Out("  data rate     %s\n", field(formats::kFieldDataRate, DataRate(h)).c_str());
  r.Out("  drive type    %s\n", field(formats::kFieldDriveType, std::to_string(h.fields.drive_type)).c_str());
  r.Out("  stepping      %s\n", field(formats::kFieldStepping, std::to_string(h.stepping())).c_str());
  r.Out("  DOS alloc     %s\n",
        field(formats::kFieldDosAllocation, h.fields.dos_allocation != 0 ? "yes (only allocated sectors saved)" : "no")
            .c_str());
  r.Out("  sides         %u\n", h.fields.sides);
  if (format == FormatId::kTeledisk) r.Out("  header check  %s\n", CheckText(h.check, 4).c_str());
  if (disk.comment) {
    const CommentInfo& c = *disk.comment;
    // Only a Teledisk image stores a check of its comment.
    const std::string check = format == FormatId::kTeledisk ? ", check " + CheckText(c.check, 4) : "";
    r.Out("  comment       %s%s%s\n", Date(c.time, ' ').c_str(), check.c_str(),
                c.cut_short ? ", cut short by the end of the data" : "");
    // The lines come from the image and may hold control bytes, so they pass through Printable().
    // JSON needs no such step, as its writer escapes them.
    for (const auto& line : c.lines) r.Out("                %s\n", Printable(line).c_str());
  }
  // Without an end the tracks were never walked, and totals of 0 would read as an empty disk.
  if (!disk.end) return;

  const Totals totals = Count(disk);
  r.Out("  tracks        %s, %s (%zu with data, %zu data bytes); %s\n", Count(disk.tracks.size(), "track").c_str(),
              Count(totals.sectors, "sector").c_str(), totals.with_data, totals.data_bytes, EndSentence(disk).c_str());
  if (disk.tracks.empty()) return;

  r.Out("  %4s %-4s %7s %5s %-5s %s\n", "cyl", "side", "sectors", "size", "check",
              "IDs in image order (ID:size where sizes differ)");
  // The width of the columns before the IDs, 31 in all: two spaces, then 4, 4, 7, 5 and 5 with a
  // space between each. It must change together with the format strings of the heading and of the
  // rows, or wrapped lines no longer line up.
  const std::string indent(2 + 4 + 1 + 4 + 1 + 7 + 1 + 5 + 1 + 5, ' ');
  std::set<std::uint8_t> flags_seen;
  bool any_fm = false;
  for (const auto& track : disk.tracks) {
    any_fm = any_fm || track.single_density();
    // "0 FM" fills the four places of the side column exactly.
    const std::string side = std::to_string(track.head()) + (track.single_density() ? " FM" : "");
    // One size for the whole track is given once, in its own column.
    const bool uniform =
        !track.sectors.empty() && std::all_of(track.sectors.begin(), track.sectors.end(), [&](const SectorInfo& s) {
          // Each sector is compared with the first one. The test for an empty list comes before
          // this, so a track without sectors does not count as uniform.
          return s.size_code == track.sectors.front().size_code;
        });
    // The empty case has to be decided first, since the next one reads sectors[0].
    const std::string size = track.sectors.empty() ? "-" : uniform ? SizeText(track.sectors[0].size_code) : "mixed";
    // The sector count printed is the one the track states, not the number of sectors read.
    // Formats other than Teledisk get "-" for the check, having none to compare.
    r.Out("  %4u %-4s %7u %5s %-5s", track.cylinder, side.c_str(), track.sector_count, size.c_str(),
                format != FormatId::kTeledisk ? "-" : track.check.ok() ? "ok" : "BAD");
    std::size_t column = indent.size();
    for (const auto& s : track.sectors) {
      const std::string token = SectorToken(track, s, !uniform, flags_seen);
      // The 1 is the space before the token. Two-digit IDs take 3 columns each, so 23 of them fill
      // the line to 31 + 69 = 100 and the next one wraps. The second condition keeps a token too
      // long for any line from leaving an empty line before it.
      if (column + 1 + token.size() > kLineWidth && column > indent.size()) {
        r.Out("\n%s", indent.c_str());
        column = indent.size();
      }
      r.Out(" %s", token.c_str());
      column += 1 + token.size();
    }
    // Fewer sectors were read than the track states, so the list above is not the whole track.
    if (track.sectors.size() < track.sector_count) r.Out(" (cut short)");
    r.Out("\n");
  }
  // Explains just the flags that were met, in the order in which the tokens list them.
  for (const auto& f : kSectorFlags) {
    if (flags_seen.count(f.bit)) r.Out("  %-10s %s\n", f.token, f.name);
  }
  if (any_fm) r.Out("  %-10s single density (bit 7 of the side byte)\n", "FM");
  // The order of the tests matters: the track index must be known to be in range before tracks[]
  // is read with it to check the sector index. An image whose salvage names no sector gets no
  // "partial" line.
  if (disk.salvage && disk.salvage->sector != Salvage::kNone && disk.salvage->track < disk.tracks.size() &&
      disk.salvage->sector < disk.tracks[disk.salvage->track].sectors.size()) {
    r.Out("  %-10s salvaged: read as far as the data went, the rest zeros\n", "partial");
  }
}

// Writes a whole object, so the caller must have written a key, or be inside an array, just
// before. The values are decimal here, while the table shows them in hex.
void WriteCheck(JsonWriter& j, const CheckValue& check) {
  j.BeginObject().Key("stored").Number(check.stored).Key("computed").Number(check.computed);
  j.Key("ok").Bool(check.ok()).EndObject();
}

// The names used in the "mismatches" array; a value outside the enumerators gives an empty string.
const char* PlaceName(CheckMismatch::Place place) {
  switch (place) {
    case CheckMismatch::Place::kHeader:
      return "header";
    case CheckMismatch::Place::kComment:
      return "comment";
    case CheckMismatch::Place::kTrack:
      return "track";
    case CheckMismatch::Place::kSectorData:
      return "sector data";
  }
  return "";
}

// The names of header fields in JSON, in their bit order.
constexpr std::pair<formats::HeaderFields, const char*> kFieldKeys[] = {
    {formats::kFieldDriveType, "drive_type"},   {formats::kFieldStepping, "stepping"},
    {formats::kFieldDosAllocation, "dos_allocation"}, {formats::kFieldComment, "comment"},
    {formats::kFieldDataRate, "data_rate"},
};

// Adds members to an object that the caller has opened and must close. Values that are missing are
// mostly written as null, so that their keys stay, but signature, compression, version, raw rate
// byte and header check appear for Teledisk images alone.
void WriteJson(JsonWriter& j, const LoadedImage& loaded) {
  const DiskImage& disk = loaded.read.disk;
  const HeaderInfo& h = disk.header;
  const bool teledisk = loaded.format->id == FormatId::kTeledisk;
  const formats::HeaderFields unknown = loaded.read.not_recorded;
  j.Key("format").String(loaded.format->name);
  j.Key("not_recorded").BeginArray();
  // Lists the fields whose bits are set in unknown; the same bits make the header values below
  // null.
  for (const auto& [field, key] : kFieldKeys) {
    if ((unknown & field) != 0) j.String(key);
  }
  j.EndArray();
  j.Key("size").Number(static_cast<std::int64_t>(disk.image_size));
  j.Key("header");
  if (!disk.header_read) {
    j.Null();
  } else {
    // Another format's header holds only what it records: the rest is null.
    const auto known = [&](formats::HeaderFields f) { return (unknown & f) == 0; };
    j.BeginObject();
    if (teledisk) {
      j.Key("signature").String(std::string(h.fields.signature.begin(), h.fields.signature.end()));
      j.Key("compression").String(CompressionName(h.compression));
      j.Key("version").String(Version(h.fields.version)).Key("version_byte").Number(h.fields.version);
    }
    j.Key("data_rate_kbps");
    // Null covers two cases, a rate the format does not record and a code with no known rate. For
    // Teledisk, data_rate_byte below still gives the raw byte.
    if (h.data_rate_kbps() && known(formats::kFieldDataRate)) {
      j.Number(h.data_rate_kbps());
    } else {
      j.Null();
    }
    j.Key("single_density").Bool(h.single_density());
    if (teledisk) j.Key("data_rate_byte").Number(h.fields.data_rate);
    j.Key("drive_type");
    // Both arms return the writer, so ?: can choose between the calls. Further down, where
    // WriteCheck() is one arm and returns nothing, the other arm is cast to void to match.
    known(formats::kFieldDriveType) ? j.Number(h.fields.drive_type) : j.Null();
    j.Key("stepping");
    known(formats::kFieldStepping) ? j.Number(h.stepping()) : j.Null();
    j.Key("dos_allocation");
    known(formats::kFieldDosAllocation) ? j.Bool(h.fields.dos_allocation != 0) : j.Null();
    j.Key("sides").Number(h.fields.sides);
    j.Key("has_comment").Bool(h.fields.has_comment());
    if (teledisk) {
      j.Key("check");
      WriteCheck(j, h.check);
    }
    j.EndObject();
  }
  j.Key("expanded_size");
  // An expanded size exists only for compressed data, and only once the tracks have been walked.
  if (h.compression != Compression::kNone && disk.end) {
    j.Number(static_cast<std::int64_t>(disk.expanded_size));
  } else {
    j.Null();
  }
  j.Key("comment");
  if (!disk.comment) {
    j.Null();
  } else {
    const CommentInfo& c = *disk.comment;
    // length is the number stored in the comment's header, which may be more than the lines hold
    // when the comment is cut short.
    j.BeginObject().Key("date").String(Date(c.time, 'T')).Key("length").Number(c.fields.length);
    j.Key("lines").BeginArray();
    for (const auto& line : c.lines) j.String(line);
    j.EndArray().Key("cut_short").Bool(c.cut_short).Key("check");
    // Only a Teledisk image stores a check of its comment.
    teledisk ? WriteCheck(j, c.check) : void(j.Null());
    j.EndObject();
  }
  j.Key("end");
  if (const char* end = EndText(disk.end)) {
    j.String(end);
  } else {
    j.Null();
  }
  // After a compressed stream's marker come the coding's spare bytes, not
  // bytes of the image.
  const bool compressed = disk.header.compression != Compression::kNone;
  // One count goes to one of the two keys and the other gets 0: with 3 bytes after the marker, a
  // compressed image has 0 trailing and 3 spare bytes, an uncompressed one 3 and 0.
  j.Key("trailing_bytes").Number(static_cast<std::int64_t>(compressed ? 0 : disk.trailing_bytes));
  j.Key("spare_bytes").Number(static_cast<std::int64_t>(compressed ? disk.trailing_bytes : 0));
  // Past a bound (teledisk/limits.h) the rest is not read.
  j.Key("expansion_past_limit").Bool(disk.expansion_past_limit);
  j.Key("tracks_past_limit");
  // Null here means that no bound on the tracks was reached.
  disk.tracks_past_limit ? j.Number(static_cast<std::int64_t>(*disk.tracks_past_limit)) : j.Null();
  const Totals totals = Count(disk);
  j.Key("totals").BeginObject().Key("tracks").Number(static_cast<std::int64_t>(disk.tracks.size()));
  j.Key("sectors").Number(static_cast<std::int64_t>(totals.sectors));
  j.Key("with_data").Number(static_cast<std::int64_t>(totals.with_data));
  j.Key("data_bytes").Number(static_cast<std::int64_t>(totals.data_bytes)).EndObject();
  const RecordedCounts recorded = CountRecorded(disk);
  j.Key("recorded").BeginObject().Key("crc_error").Number(static_cast<std::int64_t>(recorded.crc_error));
  j.Key("deleted").Number(static_cast<std::int64_t>(recorded.deleted));
  j.Key("no_data").Number(static_cast<std::int64_t>(recorded.no_data));
  j.Key("no_id").Number(static_cast<std::int64_t>(recorded.no_id));
  j.Key("other_track_ids").Number(static_cast<std::int64_t>(recorded.other_track)).EndObject();

  j.Key("tracks").BeginArray();
  for (const auto& track : disk.tracks) {
    j.BeginObject().Key("cylinder").Number(track.cylinder).Key("side").Number(track.head());
    j.Key("single_density").Bool(track.single_density()).Key("side_byte").Number(track.side);
    // The count the track states; a "sectors" array shorter than this shows that the track was cut
    // short.
    j.Key("sector_count").Number(track.sector_count);
    // Offsets, block encodings and check values are a Teledisk image's own.
    j.Key("offset");
    teledisk ? j.Number(static_cast<std::int64_t>(track.offset)) : j.Null();
    j.Key("check");
    teledisk ? WriteCheck(j, track.check) : void(j.Null());
    j.Key("sectors").BeginArray();
    for (const auto& s : track.sectors) {
      j.BeginObject().Key("id_cylinder").Number(s.id_cylinder).Key("id_side").Number(s.id_side);
      j.Key("id").Number(s.id_sector).Key("size_code").Number(s.size_code);
      j.Key("size");
      // A code without a size in bytes gives null, but size_code above still tells which it was.
      if (s.size_code < kFirstNoDataSizeCode) {
        j.Number(static_cast<std::int64_t>(SectorSize(s.size_code)));
      } else {
        j.Null();
      }
      // The raw byte goes along with the names because the names leave out bits that kSectorFlags
      // does not list.
      j.Key("flags_byte").Number(s.flags).Key("flags").BeginArray();
      for (const auto& f : kSectorFlags) {
        if (s.flags & f.bit) j.String(f.token);
      }
      j.EndArray().Key("has_data").Bool(s.has_data);
      j.Key("encoding");
      // The encoding belongs to the sector's data block, so a sector without data has none, and 0
      // would look like a real one.
      if (s.has_data && teledisk) {
        j.Number(s.encoding);
      } else {
        j.Null();
      }
      j.Key("check");
      if (s.has_data && teledisk) {
        WriteCheck(j, s.check);
      } else {
        j.Null();
      }
      // A sector salvaged in part: the bytes of it that were read.
      j.Key("partial");
      s.partial ? void(j.Number(s.data_read)) : void(j.Null());
      j.EndObject();
    }
    j.EndArray().EndObject();
  }
  j.EndArray();

  j.Key("mismatches").BeginArray();
  // Another kind of file has no check values to compare.
  for (const auto& m : disk.mismatches) {
    // The text is the same that Describe() gives as a warning, so the two outputs can be matched.
    j.BeginObject().Key("place").String(PlaceName(m.place)).Key("text").String(DescribeMismatch(disk, m));
    j.Key("stored").Number(m.check.stored).Key("computed").Number(m.check.computed).EndObject();
  }
  j.EndArray();
  // Where an image not read whole stopped being read.
  j.Key("salvaged");
  // Null when nothing had to be salvaged. in_expansion goes with the offset, telling whether it
  // counts in the expanded data rather than in the file.
  if (disk.salvage) {
    j.BeginObject().Key("offset").Number(static_cast<std::int64_t>(disk.salvage->offset));
    j.Key("in_expansion").Bool(disk.salvage->in_expansion).Key("text").String(SalvageText(disk)).EndObject();
  } else {
    j.Null();
  }
}

// The form of the output, chosen once for the whole command by the callback below.
enum class InfoForm { kTable, kJson, kBrief };

// "TD none 2.1, 2 sides, 80 tracks, 1440 sectors, 737280 data bytes: ok";
// another format by its title: "ImageDisk, 2 sides, ...".
std::string BriefLine(const LoadedImage& loaded) {
  const DiskImage& disk = loaded.read.disk;
  const HeaderInfo& h = disk.header;
  const Totals totals = Count(disk);
  const std::string format = loaded.format->id == FormatId::kTeledisk
                                 ? std::string(h.fields.signature.begin(), h.fields.signature.end()) + " " +
                                       CompressionName(h.compression) + " " + Version(h.fields.version)
                                 : std::string(FormatTitle(loaded.format->id));
  std::string line = format + ", " + Count(h.fields.sides, "side") +
                     ", " + Count(disk.tracks.size(), "track") + ", " + Count(totals.sectors, "sector") + ", " +
                     std::to_string(totals.data_bytes) + " data bytes: ";
  const std::string damage = DamageText(disk);
  const std::size_t lost = loaded.read.losses.size();
  // Damage goes before loss: an image with both shows only the damage here, in the same order in
  // which Describe() picks its outcome.
  line += !damage.empty() ? damage
          : lost != 0     ? "lossy: " + std::to_string(lost) + (lost == 1 ? " warning" : " warnings")
                          : "ok";
  // What the image records about its disk, such as CRC errors or deleted sectors, is no damage to
  // the image, so it may follow "ok".
  const RecordedCounts recorded = CountRecorded(disk);
  if (recorded.any()) line += ", " + RecordedText(recorded);
  return line;
}

// Shows one image; says how it ended: failed when it cannot be read or does
// not load, damaged, lossy when the model cannot hold all of it. A table
// after another is set off by an empty line.
Outcome Describe(const std::string& path, InfoForm form, bool after_another, const formats::ReadOptions& read_options,
              Worker& worker, Report& r) {
  // Serves only the case where the file cannot be read. It has no sink, so its text stays in
  // memory until text() takes it; an image that was read gets a writer of its own below.
  JsonWriter j;
  j.BeginObject().Key("file").String(path);
  std::vector<std::uint8_t> image;
  std::string error;
  // There is no model to show yet, so the answer is given at once. JSON and brief output still get
  // their one line for this image, while the table form has just the complaint.
  if (!ReadImageFile(path, image, error)) {
    r.Complain(path, error);
    if (form == InfoForm::kJson) r.Out("%s\n", j.Key("ok").Bool(false).Key("error").String(error).EndObject().text().c_str());
    if (form == InfoForm::kBrief) r.Out("%s: failed: %s\n", path.c_str(), error.c_str());
    return Outcome::kFailed;
  }
  // A copy, since read_options is shared by all images of the batch while the decoder belongs to
  // this worker. Info prints sizes and check values but no sector contents, so the data need not
  // be kept.
  formats::ReadOptions options = read_options;
  options.decoder = &worker.decoder;
  options.keep_data = false;
  // Shared, so that the [=] capture below copies a pointer and not the model, and the model lives
  // as long as that function does.
  const auto loaded = std::make_shared<LoadedImage>();
  std::string failure;
  // A failed read can still leave a header and some tracks in loaded, which is why ok and shown
  // are kept apart.
  const bool ok = ReadAnyImage(image, options, *loaded, failure);
  // The file's bytes are done with; only the model waits to be shown.
  std::vector<std::uint8_t>().swap(image);
  // A file no format knows, or another format's that fails, is said to be
  // so in one line; a Teledisk image that fails is shown as far as it reads.
  const bool shown = ok || (loaded->format != nullptr && loaded->format->id == FormatId::kTeledisk &&
                            loaded->read.disk.header_read);
  // Written as it is made when printed: a table or object grows with the disk.
  r.Stream([=](Report& out) {
    if (form == InfoForm::kJson) {
      // The sink passes each piece of text on as soon as the writer lets go of it, so a large
      // document is never held whole here.
      JsonWriter json([&out](std::string_view text) { out.Text(false, text); });
      json.BeginObject().Key("file").String(path);
      json.Key("ok").Bool(ok).Key("error");
      if (ok) {
        json.Null();
      } else {
        json.String(failure);
      }
      // When nothing can be shown, the document ends after "error".
      if (shown) WriteJson(json, *loaded);
      json.EndObject();
      // The writer may still hold the last piece of text; it has to go out before the newline that
      // ends the document.
      json.Flush();
      out.Text(false, "\n");
    } else if (form == InfoForm::kBrief) {
      out.Out("%s: %s\n", path.c_str(), ok ? BriefLine(*loaded).c_str() : ("failed: " + failure).c_str());
    } else if (shown) {
      if (after_another) out.Out("\n");
      PrintTable(path, *loaded, out);
    }
    // Warnings are given in all three forms, after the image's own output.
    if (shown) {
      const DiskImage& disk = loaded->read.disk;
      for (const auto& m : disk.mismatches) out.Warn(path, DescribeMismatch(disk, m));
      for (const std::string& w : LimitWarnings(disk)) out.Warn(path, w);
      for (const auto& e : loaded->read.losses) out.Warn(path, LossWords(e, disk, loaded->format->id, true));
      if (disk.salvage) out.Warn(path, SalvageText(disk));
    }
    if (!ok) out.Complain(path, failure);
  });
  // The outcome is worked out from the model here and not in the function above, so it does not
  // depend on when that runs. The worst case wins: failed, then damaged, then lossy.
  if (!ok) return Outcome::kFailed;
  // A bound reached is damage too: the image was not read whole.
  if (!DamageText(loaded->read.disk).empty()) return Outcome::kDamaged;
  return loaded->read.losses.empty() ? Outcome::kDone : Outcome::kLossy;
}

}  // namespace

// Parsing happens after this function has returned, so the options are bound to shared objects,
// which the callback keeps alive by holding copies of the pointers. exit_code is a plain pointer
// and must stay valid until the callback has run.
void AddInfoCommand(CLI::App& app, int* exit_code) {
  auto* cmd = app.add_subcommand(
      "info", "Show the format, header, comment, tracks, sectors and check values of each image of any format");
  auto paths = std::make_shared<std::vector<std::string>>();
  auto json = std::make_shared<bool>(false);
  auto geometry = std::make_shared<std::string>();
  cmd->add_option("IMAGE", *paths, "Image files of any format td0 reads (- for standard input)")
      ->required()
      ->type_name("");
  auto brief = std::make_shared<bool>(false);
  auto jobs = std::make_shared<unsigned>(0);
  auto allow_lossy = std::make_shared<bool>(false);
  auto* json_flag = cmd->add_flag("--json", *json, "Print one JSON document per image, one per line");
  cmd->add_flag("--brief", *brief,
                "Print one line per image: signature and compression, version, sides, tracks, sectors, data "
                "bytes, and damage or \"ok\" with what Teledisk recorded")
      ->excludes(json_flag);
  cmd->add_option("-j,--jobs", *jobs, "Images read at once (0, the default: one per hardware thread)")->type_name("N");
  AddGeometryOption(*cmd, *geometry);
  AddAllowLossyOption(*cmd, *allow_lossy);
  cmd->footer(
      "A stored check value that differs from the one computed is a warning on stderr; the image is\n"
      "still shown. A field the image's format does not record is shown as \"not recorded in\" that\n"
      "format; what td0's model cannot hold of the file is a warning.\n"
      "Exit status: 0 every image read whole and sound, 1 one did not load, was damaged or lossy (0\n"
      "with --allow-lossy), 2 a usage error.");
  cmd->callback([paths, json, brief, jobs, geometry, allow_lossy, exit_code] {
    // Thrown before any image is opened, so a bad list of inputs leaves no partial output.
    if (std::string problem; !CheckInputs(*paths, problem)) throw CLI::ValidationError("info", problem);
    formats::ReadOptions read_options;
    read_options.geometry = GeometryOption(*geometry);
    // The two flags exclude each other, so the order of the tests decides nothing; with neither,
    // the table is printed.
    const InfoForm form = *json ? InfoForm::kJson : *brief ? InfoForm::kBrief : InfoForm::kTable;
    Progress progress(paths->size());
    Tally tally;
    // The first function handles one image with a worker, the second takes its finished report.
    // Both capture locals by reference, so RunBatch() must not return before the last image is
    // done; the summary below needs that too.
    RunBatch(
        paths->size(), WorkerCount(*jobs, paths->size()),
        [&](std::size_t i, Worker& worker, Report& report) {
          // The outcome travels as an int and is cast back for the tally. Images after the first
          // ask for an empty line before their table.
          return static_cast<int>(Describe((*paths)[i], form, i > 0, read_options, worker, report));
        },
        [&](std::size_t i, int outcome, const Report& report) {
          progress.Next((*paths)[i]);
          report.Print();
          tally.Add(static_cast<Outcome>(outcome));
        });
    // Under --json stdout holds only the documents.
    PrintSummary(tally, paths->size(), "read", *json);
    *exit_code = tally.ExitCode(*allow_lossy);
  });
}

}  // namespace td0::cli
