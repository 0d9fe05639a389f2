// td0 ls: the files on the disk of an image of any format: a TR-DOS
// catalogue or a FAT volume's directories, as a table or as JSON. A
// sector a file or a directory needs that is not sound is a warning on it.
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "filesystems/fat.h"
#include "filesystems/probe.h"
#include "filesystems/trdos.h"
#include "tools/td0/commands.h"
#include "tools/td0/common.h"
#include "tools/td0/describe.h"
#include "tools/td0/files.h"
#include "tools/td0/json.h"

namespace td0::cli {

namespace {

std::string Label(const std::string& label) { return "\"" + PrintableName(label, false) + "\""; }

// Only trailing spaces go: "MY DISK " becomes "MY DISK" and keeps its inner space, and eight
// spaces give an empty string. Other bytes, zeros included, stay for the caller to deal with: the
// table passes the result through PrintableName, the JSON output hands it to JsonWriter as it is.
std::string Bytes8(const std::array<std::uint8_t, 8>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The table passes a space as `between` and the JSON output a 'T', which gives
// 1991-03-07T14:05:09. The fields are padded with zeros but not checked, so an out-of-range value
// is printed as it stands. The usual text takes 20 bytes with its ending zero; snprintf cuts a
// longer one at the buffer's size.
std::string Date(const fs::FatTime& t, char between) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", t.year, t.month, t.day, between, t.hour,
                t.minute, t.second);
  return text;
}

// Writes one whole array as a value, so the caller must have written its key first. An empty list
// gives [] rather than null, and a reader of the JSON can loop over it without a test.
void JsonProblems(JsonWriter& j, const fs::SectorProblems& problems) {
  j.BeginArray();
  for (const fs::SectorProblem& p : problems) {
    j.BeginObject()
        .Key("cylinder").Number(p.place.cylinder)
        .Key("head").Number(p.place.head)
        .Key("sector").Number(p.place.id)
        .Key("state").String(SectorStateToken(p.state))
        .EndObject();
  }
  j.EndArray();
}

// --- TR-DOS

void TrdosWarnings(const std::string& path, const fs::TrdosDisk& disk, Report& r) {
  if (!disk.damaged.empty()) {
    r.Warn(path, "the catalogue may be wrong: " + SectorProblemsText(disk.damaged));
  }
  // Deleted files are not passed over, so a damaged sector of one still gives a warning. The two
  // checks below are separate, and a file can get both warnings.
  for (const fs::TrdosFile& f : disk.files) {
    const std::string name = PrintableName(fs::TrdosNameWithType(f), false);
    if (!f.damaged.empty()) r.Warn(path, name + ": " + SectorProblemsText(f.damaged));
    if (f.length_past_sectors) {
      r.Warn(path, name + ": its length " + std::to_string(f.length) + " is more than its " +
                       std::to_string(f.sectors) + " sectors hold; cut to them");
    }
  }
}

void TrdosTable(const std::string& path, const fs::TrdosDisk& disk, Report& r) {
  std::size_t live = 0;
  // The negated flag adds 0 or 1, so this counts the entries not marked deleted: of 10 entries
  // with 2 deleted, live is 8 and the heading reads "8 files (and 2 deleted)".
  for (const auto& f : disk.files) live += !f.deleted;
  r.Out("%s: TR-DOS, label %s, %u cylinders, %u side%s (disk type %s), %zu file%s", path.c_str(),
        Label(Bytes8(disk.label)).c_str(), disk.cylinders, disk.sides, disk.sides == 1 ? "" : "s",
        Hex(disk.disk_type, 2).c_str(), live, live == 1 ? "" : "s");
  if (live != disk.files.size()) r.Out(" (and %zu deleted)", disk.files.size() - live);
  // Ends the heading line begun by the calls above, so the newline belongs here and not earlier. A
  // TR-DOS sector holds 256 bytes: 100 free sectors are shown as 25600 bytes.
  r.Out(", %u free sectors (%u bytes)\n", disk.free_sectors, disk.free_sectors * 256u);
  r.Out("  %-12s %6s %6s %7s  %s\n", "NAME.TYPE", "START", "LENGTH", "SECTORS", "TRACK:SECTOR");
  for (const fs::TrdosFile& f : disk.files) {
    std::string note;
    if (f.deleted) note += "  deleted";
    if (f.autostart) note += "  line " + std::to_string(*f.autostart);
    if (!f.damaged.empty()) note += "  damaged";
    r.Out("  %-12s %6u %6u %7u  %u:%u%s\n", PrintableName(fs::TrdosNameWithType(f), false).c_str(), f.start,
          f.length, f.sectors, f.first_track, f.first_sector, note.c_str());
  }
}

// Adds members to the object List has already opened, and leaves closing it to List. Names are
// passed on without PrintableName, as JsonWriter does the escaping. The two counts come from
// fields of the disk, whereas TrdosTable counts the entries itself, so the two outputs need not
// agree.
void TrdosJson(JsonWriter& j, const fs::TrdosDisk& disk) {
  j.Key("filesystem").String("tr-dos");
  j.Key("label").String(Bytes8(disk.label));
  j.Key("disk_type").Number(disk.disk_type);
  j.Key("cylinders").Number(disk.cylinders);
  j.Key("sides").Number(disk.sides);
  j.Key("file_count").Number(disk.file_count);
  j.Key("deleted_count").Number(disk.deleted_count);
  j.Key("free_sectors").Number(disk.free_sectors);
  j.Key("first_free").BeginObject().Key("track").Number(disk.first_free_track).Key("sector").Number(disk.first_free_sector).EndObject();
  j.Key("damaged");
  JsonProblems(j, disk.damaged);
  j.Key("files").BeginArray();
  for (const fs::TrdosFile& f : disk.files) {
    j.BeginObject();
    j.Key("entry").Number(static_cast<std::int64_t>(f.index));
    j.Key("name").String(fs::TrdosName(f));
    // The type is a single byte, written as a string of one character: 43h gives "C". A byte of
    // 80h or more is not valid UTF-8 alone, so JsonWriter turns it into the code point of the same
    // value.
    j.Key("type").String(std::string(1, static_cast<char>(f.type)));
    j.Key("deleted").Bool(f.deleted);
    j.Key("start").Number(f.start);
    j.Key("length").Number(f.length);
    j.Key("sectors").Number(f.sectors);
    j.Key("track").Number(f.first_track);
    j.Key("sector").Number(f.first_sector);
    // The key goes out before the choice, so each branch must write exactly one value. Without the
    // null, the next key would follow this one directly and the document would not be valid JSON.
    j.Key("autostart");
    if (f.autostart) {
      j.Number(*f.autostart);
    } else {
      j.Null();
    }
    j.Key("size").Number(static_cast<std::int64_t>(f.size));
    j.Key("damaged");
    JsonProblems(j, f.damaged);
    j.EndObject();
  }
  j.EndArray();
}

// --- FAT

std::string FatName(const fs::FatEntry& e) { return PrintableName(e.path, true); }

// No test excludes another, so one entry can collect several warnings, such as a broken chain and
// damaged sectors. The slash added to a directory's name matches how FatTable shows it.
void FatWarnings(const std::string& path, const fs::FatVolume& v, Report& r) {
  if (!v.damaged.empty()) {
    r.Warn(path, "the boot sector, FAT or root directory may be wrong: " + SectorProblemsText(v.damaged));
  }
  for (const fs::FatEntry& e : v.entries) {
    const std::string name = FatName(e) + (e.directory ? "/" : "");
    if (e.broken) r.Warn(path, name + ": " + ChainBreakText(*e.broken, e.size));
    if (!e.damaged.empty()) {
      // Damage in a directory puts the entries read from it in doubt, not just its own data, hence
      // the extra words.
      r.Warn(path, name + ": " + (e.directory ? "its entries may be wrong: " : "") + SectorProblemsText(e.damaged));
    }
    if (e.repeats) r.Warn(path, name + ": its clusters are a directory's listed before; not walked again");
    if (e.too_deep) r.Warn(path, name + ": deeper than " + std::to_string(fs::kFatMostDepth) + " directories; not walked");
  }
}

// The first factor is widened, so the whole product is worked out in 64 bits. For example, 713
// free clusters of 2 sectors of 512 bytes make 730112 bytes.
std::uint64_t FreeBytes(const fs::FatVolume& v) {
  return std::uint64_t{v.free_clusters} * v.parameters.sectors_per_cluster * v.parameters.bytes_per_sector;
}

void FatTable(const std::string& path, const fs::FatVolume& v, Report& r) {
  const fs::FatParameters& f = v.parameters;
  std::size_t files = 0, directories = 0;
  // The choice yields the counter itself, not a copy of it, so the addition raises one of the two.
  for (const auto& e : v.entries) (e.directory ? directories : files) += 1;
  r.Out("%s: FAT%u%s, %u sectors of %u bytes (%u a track, %u head%s), %u per cluster", path.c_str(), v.fat_bits,
        f.from_media_byte ? " (DOS 1.x, by its media byte)" : "", f.total_sectors, f.bytes_per_sector,
        f.sectors_per_track, f.heads, f.heads == 1 ? "" : "s", f.sectors_per_cluster);
  if (!v.label.empty()) r.Out(", label %s", Label(v.label).c_str());
  // The cast makes the argument fit %llu, since std::uint64_t is unsigned long on some platforms.
  // This call also ends the heading line, after the optional label.
  r.Out(", %zu file%s, %zu director%s, %llu bytes free\n", files, files == 1 ? "" : "s", directories,
        directories == 1 ? "y" : "ies", static_cast<unsigned long long>(FreeBytes(v)));
  for (const fs::FatEntry& e : v.entries) {
    const std::string size = e.directory ? "<DIR>" : std::to_string(e.size);
    std::string note;
    // FatName shows the entry's path, so the short name is added in brackets only where a long
    // name exists; otherwise it would merely repeat the last part of the path.
    if (!e.long_name.empty()) note += "  (" + PrintableName(e.short_name, false) + ")";
    if (e.broken) note += "  broken chain";
    if (!e.damaged.empty()) note += "  damaged";
    r.Out("  %s %10s  %s  %s%s%s\n", Date(e.modified, ' ').c_str(), size.c_str(),
          FatAttributesText(e.attributes).c_str(), FatName(e).c_str(), e.directory ? "/" : "", note.c_str());
  }
}

// Like TrdosJson, this fills the object List has opened and does not close it. Keys are written
// even when there is nothing to tell, with null, an empty string or an empty array as the value,
// so that the set of keys stays the same from entry to entry.
void FatJson(JsonWriter& j, const fs::FatVolume& v) {
  const fs::FatParameters& f = v.parameters;
  // Any width other than 12 is reported as fat16, so a further FAT width would need its own case
  // here.
  j.Key("filesystem").String(v.fat_bits == 12 ? "fat12" : "fat16");
  j.Key("label").String(v.label);
  // Parameters taken from the media byte do not come from a parameter block in the boot sector, so
  // no OEM name is given with them.
  j.Key("oem").String(f.from_media_byte ? std::string() : Bytes8(v.oem));
  j.Key("parameters").BeginObject()
      .Key("from_media_byte").Bool(f.from_media_byte)
      .Key("bytes_per_sector").Number(f.bytes_per_sector)
      .Key("sectors_per_cluster").Number(f.sectors_per_cluster)
      .Key("reserved_sectors").Number(f.reserved_sectors)
      .Key("fats").Number(f.fats)
      .Key("root_entries").Number(f.root_entries)
      .Key("total_sectors").Number(f.total_sectors)
      .Key("media").Number(f.media)
      .Key("sectors_per_fat").Number(f.sectors_per_fat)
      .Key("sectors_per_track").Number(f.sectors_per_track)
      .Key("heads").Number(f.heads)
      .EndObject();
  j.Key("clusters").Number(v.clusters);
  j.Key("free_clusters").Number(v.free_clusters);
  j.Key("free_bytes").Number(static_cast<std::int64_t>(FreeBytes(v)));
  j.Key("damaged");
  JsonProblems(j, v.damaged);
  j.Key("files").BeginArray();
  for (const fs::FatEntry& e : v.entries) {
    j.BeginObject();
    j.Key("path").String(e.path);
    j.Key("short_name").String(e.short_name);
    j.Key("long_name");
    if (e.long_name.empty()) {
      j.Null();
    } else {
      j.String(e.long_name);
    }
    j.Key("directory").Bool(e.directory);
    // A directory's stored size is written here as a number, while the table shows <DIR> in its
    // place; readers should go by the directory member.
    j.Key("size").Number(e.size);
    j.Key("attributes").Number(e.attributes);
    j.Key("modified").String(Date(e.modified, 'T'));
    j.Key("first_cluster").Number(e.first_cluster);
    j.Key("broken");
    if (e.broken) {
      j.BeginObject()
          .Key("fault").String(ChainFaultToken(e.broken->fault))
          .Key("index").Number(static_cast<std::int64_t>(e.broken->index))
          .Key("cluster").Number(e.broken->cluster)
          .Key("value").Number(e.broken->value)
          .EndObject();
    } else {
      j.Null();
    }
    // This is true unless one of the two flags that stop a walk is set, so an ordinary file with
    // neither flag also gets true. It matters only together with the directory member.
    j.Key("walked").Bool(!e.repeats && !e.too_deep);
    j.Key("damaged");
    JsonProblems(j, e.damaged);
    j.EndObject();
  }
  j.EndArray();
}

// Reads the image, finds its filesystem, prints the listing and then the warnings. The JSON object
// is opened with the file's name before anything can fail, so a failure's document names its image
// too. Each way out that prints JSON must close that object once. The writer has no flush
// function, so text() holds the whole document at the end.
int List(const std::string& path, bool json, const formats::ReadOptions& options, Report& r) {
  JsonWriter j;
  j.BeginObject().Key("file").String(path);
  // Prints the failure document only under --json, but returns the exit code in both cases.
  // Callers report the reason through Complain first, so the message does not depend on --json.
  auto fail = [&](const std::string& why) {
    if (json) r.Out("%s\n", j.Key("ok").Bool(false).Key("error").String(why).EndObject().text().c_str());
    return kExitImageFailed;
  };
  std::vector<std::uint8_t> image;
  std::string error;
  if (!ReadImageFile(path, image, error)) {
    r.Complain(path, error);
    return fail(error);
  }
  DiskFiles files;
  std::string failure;
  if (!ReadDiskFiles(path, image, options, files, failure, r)) {
    r.Complain(path, failure);
    return fail(failure);
  }
  const fs::Filesystem& found = files.found;
  // The image was read but holds no known filesystem. That is a failure as well, and its document
  // has one thing more than `fail` writes: the reason each of the two filesystems was ruled out.
  if (found.kind == fs::FilesystemKind::kNone) {
    const std::string why = NoFilesystemText(found);
    r.Complain(path, why);
    if (json) {
      j.Key("ok").Bool(false).Key("error").String(why).Key("filesystem").Null();
      j.Key("tried").BeginArray();
      j.BeginObject().Key("filesystem").String("fat").Key("why").String(FatMissText(found.fat_miss)).EndObject();
      j.BeginObject().Key("filesystem").String("tr-dos").Key("why").String(TrdosMissText(found.trdos_miss)).EndObject();
      j.EndArray();
      r.Out("%s\n", j.EndObject().text().c_str());
    }
    return kExitImageFailed;
  }
  if (json) {
    j.Key("ok").Bool(true).Key("error").Null();
    if (found.fat) FatJson(j, *found.fat);
    if (found.trdos) TrdosJson(j, *found.trdos);
    // The document goes in as an argument, not as the format, because a percent sign in a file
    // name would otherwise be taken as a conversion.
    r.Out("%s\n", j.EndObject().text().c_str());
  } else {
    if (found.fat) FatTable(path, *found.fat, r);
    if (found.trdos) TrdosTable(path, *found.trdos, r);
  }
  // Under --json the warnings still go to stderr, for a person watching.
  if (found.fat) FatWarnings(path, *found.fat, r);
  if (found.trdos) TrdosWarnings(path, *found.trdos, r);
  // Warnings do not change the status: a listing with damaged files still returns kExitOk, as the
  // footer's "0 listed" says.
  return kExitOk;
}

}  // namespace

// The option values live in shared pointers because CLI11 fills them while parsing, after this
// function has returned. The callback's copies of the pointers keep them alive until then; plain
// locals would be gone.
void AddLsCommand(CLI::App& app, int* exit_code) {
  auto* cmd = app.add_subcommand("ls", "List the files on the disk of an image (TR-DOS, FAT12/FAT16)");
  auto path = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  auto geometry = std::make_shared<std::string>();
  cmd->add_option("IMAGE", *path, "An image file of any format td0 reads (- for standard input)")
      ->required()
      ->type_name("");
  cmd->add_flag("--json", *json, "Print the listing as one JSON document");
  AddGeometryOption(*cmd, *geometry);
  cmd->footer(
      "Filesystems tried: FAT (a BIOS parameter block, or a DOS 1.x media byte), then TR-DOS (the system\n"
      "sector's mark). A sector a file, the catalogue or a directory needs that is missing, without data,\n"
      "recorded with a CRC error or as deleted is a warning on it.\n"
      "Exit status: 0 listed, 1 the image cannot be read or holds no known filesystem, 2 a usage error.");
  cmd->callback([path, json, geometry, exit_code] {
    formats::ReadOptions options;
    options.geometry = GeometryOption(*geometry);
    Report report;
    *exit_code = List(*path, *json, options, report);
    report.Print();
  });
}

}  // namespace td0::cli
