// td0 get: one file from the disk of an image of any format, found by its
// name in the TR-DOS catalogue or the FAT directories, written as its bytes.
// A file whose sectors are not all sound, or whose cluster chain breaks, is
// refused unless --force-damaged, which writes what there is.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "filesystems/fat.h"
#include "filesystems/names.h"
#include "filesystems/probe.h"
#include "filesystems/trdos.h"
#include "platform/file.h"
#include "tools/td0/commands.h"
#include "tools/td0/common.h"
#include "tools/td0/describe.h"
#include "tools/td0/files.h"

namespace td0::cli {

namespace {

// What the command line asked for. The two force flags are independent: `force` does not let a
// damaged file through, and `force_damaged` does not replace an existing one.
struct GetRequest {
  std::string image, name, out;
  bool force = false;          // replace an existing OUT
  bool force_damaged = false;  // write a damaged file anyway
  formats::ReadOptions options;
};

// The file's bytes and what is wrong with them, and the name it has.
struct Picked {
  // The file's own copy, apart from the image, with `damaged` and `broken` both empty when nothing
  // is wrong. Problems are recorded here rather than refused, and Get decides what they mean.
  std::vector<std::uint8_t> bytes;
  std::string name;  // for messages
  std::string file_name;  // its last part, for the default OUT
  fs::SectorProblems damaged;
  std::string broken;  // a FAT chain's break in words
};

// Finds the file; kExitOk with `picked` filled, or the exit code after the complaint.
int Pick(const GetRequest& q, const DiskFiles& files, Picked& picked, Report& r) {
  // A name that matches nothing exits as a failed image, while one that matches several files, or
  // a directory, exits as a usage error because a different NAME would cure it. After a code other
  // than kExitOk `picked` may be partly filled and is not to be used.
  const fs::Filesystem& found = files.found;
  if (found.kind == fs::FilesystemKind::kNone) {
    r.Complain(q.image, NoFilesystemText(found));
    return kExitImageFailed;
  }
  if (found.trdos) {
    const fs::TrdosDisk& disk = *found.trdos;
    const fs::NameMatch match = fs::FindTrdosFile(disk, q.name);
    if (match.found.empty()) {
      r.Complain(q.image, "no file " + q.name + " in the TR-DOS catalogue (td0 ls lists them)");
      return kExitImageFailed;
    }
    if (!match.unique()) {
      std::string names;
      for (const std::size_t i : match.found) {
        // Lists the matches with their types, so the user can copy the full name that tells them
        // apart.
        names += (names.empty() ? "" : ", ") + PrintableName(fs::TrdosNameWithType(disk.files[i]), false);
      }
      r.Complain(q.image, q.name + " names " + std::to_string(match.found.size()) + " files: " + names +
                              "; give NAME.TYPE");
      return kExitUsage;
    }
    const fs::TrdosFile& file = disk.files[match.found.front()];
    picked.name = PrintableName(fs::TrdosNameWithType(file), false);
    // Kept as the disk spells it, unlike the printable name above; Get passes it through
    // SafeFileName before it becomes part of a path.
    picked.file_name = fs::TrdosNameWithType(file);
    picked.bytes = fs::ReadTrdosFile(*files.view, disk, file, picked.damaged);
    return kExitOk;
  }
  // Whatever is neither kNone nor TR-DOS is taken as FAT. A further kind of filesystem needs its
  // own branch before this dereference.
  const fs::FatVolume& volume = *found.fat;
  const fs::NameMatch match = fs::FindFatEntry(volume, q.name);
  if (match.found.empty()) {
    r.Complain(q.image, "no file " + q.name + " on the FAT volume (td0 ls lists them)");
    return kExitImageFailed;
  }
  if (!match.unique()) {
    r.Complain(q.image, q.name + " names " + std::to_string(match.found.size()) + " entries");
    return kExitUsage;
  }
  const fs::FatEntry& entry = volume.entries[match.found.front()];
  picked.name = PrintableName(entry.path, true);
  // Tested before ReadFatFile, so a directory's clusters are never read as a file's contents.
  if (entry.directory) {
    r.Complain(q.image, picked.name + " is a directory; get writes one file");
    return kExitUsage;
  }
  // Only the last part of the name: the directories in entry.path do not reach the output path.
  picked.file_name = entry.long_name.empty() ? entry.short_name : entry.long_name;
  // A broken chain does not stop the read: the bytes are still fetched, so that --force-damaged
  // has something to write.
  if (entry.broken) picked.broken = ChainBreakText(*entry.broken, entry.size);
  picked.bytes = fs::ReadFatFile(*files.view, volume, entry, picked.damaged);
  return kExitOk;
}

// Runs in a fixed order: read the image, find the file, settle the output path, check that path,
// then judge the damage and write. An existing OUT is therefore refused with a usage error before
// the file's damage is mentioned.
int Get(GetRequest q, Report& r) {
  std::vector<std::uint8_t> image;
  std::string error;
  if (!ReadImageFile(q.image, image, error)) {
    r.Complain(q.image, error);
    return kExitImageFailed;
  }
  DiskFiles files;
  std::string failure;
  // May leave `image` empty, its bytes having moved into the disk, so nothing below reads from it.
  if (!ReadDiskFiles(q.image, image, q.options, files, failure, r)) {
    r.Complain(q.image, failure);
    return kExitImageFailed;
  }
  Picked picked;
  // Pick has already complained, so its code is passed on without another message.
  if (const int code = Pick(q, files, picked, r); code != kExitOk) return code;
  // A name from the disk picks the output's last part only, made safe:
  // in the current directory, or in OUT when that is a directory.
  std::string out = q.out.empty() ? fs::SafeFileName(picked.file_name) : q.out;
  std::error_code ec;
  // With an error code given, is_directory does not throw; a path that cannot be examined counts
  // as no directory and is used as a file name. For example, OUT "files" with a disk file "a.txt"
  // gives "files/a.txt" if that directory exists, and a file called "files" if not.
  if (!q.out.empty() && q.out != kStandardStream && std::filesystem::is_directory(PathOf(q.out), ec)) {
    out = NameOf(PathOf(q.out) / PathOf(fs::SafeFileName(picked.file_name)));
  }
  if (out != kStandardStream) {
    // Stands before the --force test so that --force cannot replace the input either. It compares
    // files, not spellings, so another path to the same file is caught too; standard input has no
    // path to compare.
    if (q.image != kStandardStream && platform::IsSameFile(q.image.c_str(), out.c_str())) {
      r.Complain(out, "this is the input image; it is not overwritten");
      return kExitUsage;
    }
    if (!q.force && platform::IdentifyFile(out.c_str())) {
      r.Complain(out, "exists; give --force to replace it");
      return kExitUsage;
    }
  }
  // Either kind of fault is enough: a chain can break although the sectors that were read are
  // sound.
  const bool damaged = !picked.damaged.empty() || !picked.broken.empty();
  // Both warnings come before the refusal, so they also appear when --force-damaged lets the file
  // be written.
  if (!picked.broken.empty()) r.Warn(q.image, picked.name + ": " + picked.broken);
  if (!picked.damaged.empty()) r.Warn(q.image, picked.name + ": " + SectorProblemsText(picked.damaged));
  if (damaged && !q.force_damaged) {
    r.Complain(q.image, picked.name + " is damaged; not written (--force-damaged writes what there is)");
    return kExitImageFailed;
  }
  const std::vector<std::uint8_t>& bytes = picked.bytes;
  // A short write makes the lambda return false, which turns the run into a failure instead of
  // leaving a cut file reported as written.
  const bool written = WriteOutputFile(
      out, [&](Stream& s) { return s.Write(bytes.data(), bytes.size()) == bytes.size(); }, r, bytes.size());
  if (!written) return kExitImageFailed;
  // When the file itself goes to standard output, this line goes to stderr so that it does not mix
  // with the bytes.
  r.Result(out == kStandardStream, "%s: %s -> %s: %zu bytes%s\n", q.image.c_str(), picked.name.c_str(), out.c_str(),
           bytes.size(), damaged ? ", damaged parts filled with zero bytes" : "");
  // Also reached for a damaged file written under --force-damaged: the exit status is then 0, and
  // only the warnings and the result line tell of the damage.
  return kExitOk;
}

}  // namespace

// The request is shared for the same reason as in the extract command: options fill it during
// parsing, after this function has returned, and the callback holds it until then.
void AddGetCommand(CLI::App& app, int* exit_code) {
  auto* cmd = app.add_subcommand("get", "Write one file from the disk of an image (TR-DOS, FAT12/FAT16)");
  auto q = std::make_shared<GetRequest>();
  auto geometry = std::make_shared<std::string>();
  cmd->add_option("IMAGE", q->image, "An image file of any format td0 reads (- for standard input)")
      ->required()
      ->type_name("");
  cmd->add_option("NAME", q->name,
                  "The file: on TR-DOS NAME.TYPE (as hello.B) or the name alone when only one file has it; on "
                  "FAT its path (DIR/FILE.TXT or DIR\\FILE.TXT), long or 8.3 names, any case")
      ->required()
      ->type_name("");
  cmd->add_option("OUT", q->out,
                  "The file to write (- for standard output), or a directory to write it into under its own "
                  "name; default: its own name in the current directory")
      ->type_name("");
  cmd->add_flag("--force", q->force, "Replace OUT when it exists (without it, it is refused)");
  cmd->add_flag("--force-damaged", q->force_damaged,
                "Write a file whose sectors are damaged or whose cluster chain breaks: what there is, the "
                "rest zero bytes (the warnings stay)");
  AddGeometryOption(*cmd, *geometry);
  cmd->footer(
      "TR-DOS files are written as long as their length field says for types B, C and D (a BASIC file's\n"
      "auto-start bytes after it are left out: ls shows the line), as all their sectors for other types.\n"
      "Exit status: 0 written, 1 the image, the file or its sectors failed, 2 a usage error.");
  cmd->callback([q, geometry, exit_code] {
    // The geometry text can only be turned into an option here, once parsing has filled it in;
    // when the command is set up it is still empty.
    q->options.geometry = GeometryOption(*geometry);
    Report report;
    report.PrintAsMade();
    *exit_code = Get(*q, report);
    report.Print();
  });
}

}  // namespace td0::cli
