// td0 info: what an image holds, as a readable table or as one JSON document
// per image.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "teledisk/model.h"
#include "tools/td0/commands.h"
#include "tools/td0/common.h"
#include "tools/td0/describe.h"
#include "tools/td0/json.h"

namespace td0::cli {

namespace {

// Sector lists wrap before this column.
constexpr std::size_t kLineWidth = 100;

std::string Version(std::uint8_t version) {
  return std::to_string(version / 10) + "." + std::to_string(version % 10);
}

std::string DataRate(const HeaderInfo& h) {
  std::string text = h.data_rate_kbps() ? std::to_string(h.data_rate_kbps()) + " kbps"
                                        : "unknown rate code " + std::to_string(h.fields.data_rate & 0x03);
  return text + (h.single_density() ? ", single density (FM)" : "");
}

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
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      out += "\\x" + Hex(c, 2).substr(2);
    }
  }
  return out;
}

std::string SizeText(std::uint8_t size_code) {
  return size_code < kFirstNoDataSizeCode ? std::to_string(SectorSize(size_code)) : "code" + std::to_string(size_code);
}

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

std::string EndSentence(const DiskImage& disk) {
  if (!disk.end) return "not walked";
  switch (*disk.end) {
    case WalkEnd::kMarker:
      return "ends at the end marker" +
             (disk.trailing_bytes ? ", " + std::to_string(disk.trailing_bytes) + " bytes after it" : std::string());
    case WalkEnd::kEndOfData:
      return "ends without an end marker";
    case WalkEnd::kCutShort:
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

// "1 track", "2 tracks".
std::string Count(std::size_t n, const char* thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

struct Totals {
  std::size_t sectors = 0, with_data = 0, data_bytes = 0;
};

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
  std::string token = s.id_cylinder == track.cylinder && s.id_side == track.head()
                          ? std::to_string(s.id_sector)
                          : std::to_string(s.id_cylinder) + "/" + std::to_string(s.id_side) + "/" +
                                std::to_string(s.id_sector);
  if (with_size) token += ":" + SizeText(s.size_code);
  std::string marks;
  for (const auto& f : kSectorFlags) {
    if (s.flags & f.bit) {
      marks += (marks.empty() ? "" : ",") + std::string(f.token);
      flags_seen.insert(f.bit);
    }
  }
  if (const std::uint8_t other = UnnamedSectorFlags(s.flags)) {
    marks += (marks.empty() ? "" : ",") + Hex(other, 2);
  }
  if (s.has_data && !s.check.ok()) marks += (marks.empty() ? "" : ",") + std::string("bad-check");
  return marks.empty() ? token : token + "[" + marks + "]";
}

std::string CheckText(const CheckValue& check, int digits) {
  return check.ok() ? Hex(check.stored, digits) + " ok"
                    : Hex(check.stored, digits) + ", computed " + Hex(check.computed, digits) +
                          " (mismatch)";
}

void PrintTable(const std::string& path, const DiskImage& disk) {
  const HeaderInfo& h = disk.header;
  std::printf("%s\n", path.c_str());
  std::printf("  signature     %c%c\n", h.fields.signature[0], h.fields.signature[1]);
  std::printf("  compression   %s", CompressionName(h.compression));
  if (h.compression != Compression::kNone) {
    std::printf(", %zu bytes expanded to %zu", disk.image_size - kImageHeaderSize, disk.expanded_size);
  }
  std::printf("\n  version       %s\n", Version(h.fields.version).c_str());
  std::printf("  data rate     %s\n", DataRate(h).c_str());
  std::printf("  drive type    %u\n  stepping      %u\n", h.fields.drive_type, h.stepping());
  std::printf("  DOS alloc     %s\n", h.fields.dos_allocation != 0 ? "yes (only allocated sectors saved)" : "no");
  std::printf("  sides         %u\n", h.fields.sides);
  std::printf("  header check  %s\n", CheckText(h.check, 4).c_str());
  if (disk.comment) {
    const CommentInfo& c = *disk.comment;
    std::printf("  comment       %s, check %s%s\n", Date(c.time, ' ').c_str(), CheckText(c.check, 4).c_str(),
                c.cut_short ? ", cut short by the end of the data" : "");
    for (const auto& line : c.lines) std::printf("                %s\n", Printable(line).c_str());
  }
  if (!disk.end) return;

  const Totals totals = Count(disk);
  std::printf("  tracks        %s, %s (%zu with data, %zu data bytes); %s\n", Count(disk.tracks.size(), "track").c_str(),
              Count(totals.sectors, "sector").c_str(), totals.with_data, totals.data_bytes, EndSentence(disk).c_str());
  if (disk.tracks.empty()) return;

  std::printf("  %4s %-4s %7s %5s %-5s %s\n", "cyl", "side", "sectors", "size", "check",
              "IDs in image order (ID:size where sizes differ)");
  const std::string indent(2 + 4 + 1 + 4 + 1 + 7 + 1 + 5 + 1 + 5, ' ');
  std::set<std::uint8_t> flags_seen;
  bool any_fm = false;
  for (const auto& track : disk.tracks) {
    any_fm = any_fm || track.single_density();
    const std::string side = std::to_string(track.head()) + (track.single_density() ? " FM" : "");
    // One size for the whole track is given once, in its own column.
    const bool uniform =
        !track.sectors.empty() && std::all_of(track.sectors.begin(), track.sectors.end(), [&](const SectorInfo& s) {
          return s.size_code == track.sectors.front().size_code;
        });
    const std::string size = track.sectors.empty() ? "-" : uniform ? SizeText(track.sectors[0].size_code) : "mixed";
    std::printf("  %4u %-4s %7u %5s %-5s", track.cylinder, side.c_str(), track.sector_count, size.c_str(),
                track.check.ok() ? "ok" : "BAD");
    std::size_t column = indent.size();
    for (const auto& s : track.sectors) {
      const std::string token = SectorToken(track, s, !uniform, flags_seen);
      if (column + 1 + token.size() > kLineWidth && column > indent.size()) {
        std::printf("\n%s", indent.c_str());
        column = indent.size();
      }
      std::printf(" %s", token.c_str());
      column += 1 + token.size();
    }
    if (track.sectors.size() < track.sector_count) std::printf(" (cut short)");
    std::printf("\n");
  }
  for (const auto& f : kSectorFlags) {
    if (flags_seen.count(f.bit)) std::printf("  %-10s %s\n", f.token, f.name);
  }
  if (any_fm) std::printf("  %-10s single density (bit 7 of the side byte)\n", "FM");
}

void WriteCheck(JsonWriter& j, const CheckValue& check) {
  j.BeginObject().Key("stored").Number(check.stored).Key("computed").Number(check.computed);
  j.Key("ok").Bool(check.ok()).EndObject();
}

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

void WriteJson(JsonWriter& j, const DiskImage& disk) {
  const HeaderInfo& h = disk.header;
  j.Key("size").Number(static_cast<std::int64_t>(disk.image_size));
  j.Key("header");
  if (!disk.header_read) {
    j.Null();
  } else {
    j.BeginObject();
    j.Key("signature").String(std::string(h.fields.signature.begin(), h.fields.signature.end()));
    j.Key("compression").String(CompressionName(h.compression));
    j.Key("version").String(Version(h.fields.version)).Key("version_byte").Number(h.fields.version);
    j.Key("data_rate_kbps");
    if (h.data_rate_kbps()) {
      j.Number(h.data_rate_kbps());
    } else {
      j.Null();
    }
    j.Key("single_density").Bool(h.single_density()).Key("data_rate_byte").Number(h.fields.data_rate);
    j.Key("drive_type").Number(h.fields.drive_type).Key("stepping").Number(h.stepping());
    j.Key("dos_allocation").Bool(h.fields.dos_allocation != 0).Key("sides").Number(h.fields.sides);
    j.Key("has_comment").Bool(h.fields.has_comment());
    j.Key("check");
    WriteCheck(j, h.check);
    j.EndObject();
  }
  j.Key("expanded_size");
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
    j.BeginObject().Key("date").String(Date(c.time, 'T')).Key("length").Number(c.fields.length);
    j.Key("lines").BeginArray();
    for (const auto& line : c.lines) j.String(line);
    j.EndArray().Key("cut_short").Bool(c.cut_short).Key("check");
    WriteCheck(j, c.check);
    j.EndObject();
  }
  j.Key("end");
  if (const char* end = EndText(disk.end)) {
    j.String(end);
  } else {
    j.Null();
  }
  j.Key("trailing_bytes").Number(static_cast<std::int64_t>(disk.trailing_bytes));
  const Totals totals = Count(disk);
  j.Key("totals").BeginObject().Key("tracks").Number(static_cast<std::int64_t>(disk.tracks.size()));
  j.Key("sectors").Number(static_cast<std::int64_t>(totals.sectors));
  j.Key("with_data").Number(static_cast<std::int64_t>(totals.with_data));
  j.Key("data_bytes").Number(static_cast<std::int64_t>(totals.data_bytes)).EndObject();

  j.Key("tracks").BeginArray();
  for (const auto& track : disk.tracks) {
    j.BeginObject().Key("cylinder").Number(track.cylinder).Key("side").Number(track.head());
    j.Key("single_density").Bool(track.single_density()).Key("side_byte").Number(track.side);
    j.Key("sector_count").Number(track.sector_count);
    j.Key("offset").Number(static_cast<std::int64_t>(track.offset)).Key("check");
    WriteCheck(j, track.check);
    j.Key("sectors").BeginArray();
    for (const auto& s : track.sectors) {
      j.BeginObject().Key("id_cylinder").Number(s.id_cylinder).Key("id_side").Number(s.id_side);
      j.Key("id").Number(s.id_sector).Key("size_code").Number(s.size_code);
      j.Key("size");
      if (s.size_code < kFirstNoDataSizeCode) {
        j.Number(static_cast<std::int64_t>(SectorSize(s.size_code)));
      } else {
        j.Null();
      }
      j.Key("flags_byte").Number(s.flags).Key("flags").BeginArray();
      for (const auto& f : kSectorFlags) {
        if (s.flags & f.bit) j.String(f.token);
      }
      j.EndArray().Key("has_data").Bool(s.has_data);
      j.Key("encoding");
      if (s.has_data) {
        j.Number(s.encoding);
      } else {
        j.Null();
      }
      j.Key("check");
      if (s.has_data) {
        WriteCheck(j, s.check);
      } else {
        j.Null();
      }
      j.EndObject();
    }
    j.EndArray().EndObject();
  }
  j.EndArray();

  j.Key("mismatches").BeginArray();
  for (const auto& m : disk.mismatches) {
    j.BeginObject().Key("place").String(PlaceName(m.place)).Key("text").String(DescribeMismatch(disk, m));
    j.Key("stored").Number(m.check.stored).Key("computed").Number(m.check.computed).EndObject();
  }
  j.EndArray();
}

// Shows one image; returns false when it cannot be read or does not load.
// A table after another is set off by an empty line.
bool Describe(const std::string& path, bool json, bool after_another, LzhufDecoder& decoder) {
  JsonWriter j;
  j.BeginObject().Key("file").String(path);
  std::vector<std::uint8_t> image;
  std::string error;
  if (!ReadImageFile(path, image, error)) {
    Complain(path, error);
    if (json) std::printf("%s\n", j.Key("ok").Bool(false).Key("error").String(error).EndObject().text().c_str());
    return false;
  }
  const DiskImage disk = ReadDiskImage(image, decoder, {.keep_data = false});
  const std::string failure = disk.loads ? "" : LoadFailureText(disk.error);
  if (json) {
    j.Key("ok").Bool(disk.loads).Key("error");
    if (disk.loads) {
      j.Null();
    } else {
      j.String(failure);
    }
    WriteJson(j, disk);
    std::printf("%s\n", j.EndObject().text().c_str());
  } else if (disk.header_read && disk.error != LoadError::kSignature) {
    if (after_another) std::printf("\n");
    PrintTable(path, disk);
  }
  for (const auto& m : disk.mismatches) Warn(path, DescribeMismatch(disk, m));
  if (!disk.loads) Complain(path, failure);
  return disk.loads;
}

}  // namespace

void AddInfoCommand(CLI::App& app, int* exit_code) {
  auto* cmd = app.add_subcommand("info", "Show the header, comment, tracks, sectors and check values of each image");
  auto paths = std::make_shared<std::vector<std::string>>();
  auto json = std::make_shared<bool>(false);
  cmd->add_option("IMAGE", *paths, "Teledisk image files, plain or compressed")->required()->type_name("");
  cmd->add_flag("--json", *json, "Print one JSON document per image, one per line");
  cmd->footer(
      "A stored check value that differs from the one computed is a warning on stderr, never a failure.\n"
      "Exit status: 0 every image loads, 1 one did not, 2 a usage error.");
  cmd->callback([paths, json, exit_code] {
    LzhufDecoder decoder;
    Progress progress(paths->size());
    std::size_t failed = 0, shown = 0;
    for (const auto& path : *paths) {
      progress.Next(path);
      if (!Describe(path, *json, shown++ > 0, decoder)) ++failed;
    }
    if (paths->size() > 1) {
      // Under --json stdout holds only the documents.
      std::fflush(stdout);
      std::fprintf(*json ? stderr : stdout, "%zu images: %zu read, %zu failed\n", paths->size(),
                   paths->size() - failed, failed);
    }
    *exit_code = failed ? kExitImageFailed : kExitOk;
  });
}

}  // namespace td0::cli
