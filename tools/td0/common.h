// What the subcommands share: reading an image file, naming outputs for a
// batch, progress on a terminal, and where messages go (results on stdout,
// complaints and warnings on stderr).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <span>

#include "formats/format.h"
#include "stream/stream.h"
#include "teledisk/model.h"
#include "tools/td0/batch.h"

namespace td0::cli {

// "-" names standard input for an image and standard output for a single
// output file; no file of that name is ever read or written.
inline constexpr char kStandardStream[] = "-";

// Reads the whole file ("-": standard input); on failure returns false with
// the system's message ("No such file or directory") in `error`. A file,
// pipe or device holding more than kMaxImageFileSize bytes is read no
// further and refused (FileTooLargeText).
bool ReadImageFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

// Prints `text` on stderr (to_stderr) or stdout, in step with what was
// printed before: stdout is flushed before stderr is written, and the
// progress line is cleared first.
void EmitText(bool to_stderr, const std::string& text);

// Reads the image at in_path for a subcommand that writes out_path: refuses
// (kExitUsage) when out_path is the input itself, by file identity so that a
// link or another spelling is caught too, and complains (kExitImageFailed)
// when it cannot be read. kExitOk with `bytes` filled otherwise.
int ReadImageForOutput(const std::string& in_path, const std::string& out_path,
                       std::vector<std::uint8_t>& bytes, Report& report);
// Writes the file `path` through `write`, which returns whether its output
// took every byte: to a new file beside it that replaces it only when
// complete, so that a failure or an interruption leaves the old file as it
// was ("-": to standard output). On failure complains with the system's
// reason ("No space left on device"), or that another program is writing
// the file, and returns false. The directory is synced after the rename,
// unless the report defers that (ForEachPair's do: the directory goes into
// report.written_directories(), synced once at the end of the batch).
// On standard output the bytes go out as they are made when the report
// prints as made (Report::PrintAsMade), and are staged in the report
// otherwise, in one block of `size` bytes when the output's size is known.
bool WriteOutputFile(const std::string& path, const std::function<bool(Stream& out)>& write, Report& report,
                     std::optional<std::size_t> size = std::nullopt);
// Writes a writer's output, its bytes with the data left in the disk
// (FormatOutput::inserts) in their places, then its pieces, compressed as
// they go when the output says so (FormatOutput::compress_with); false when
// `out` took less. `written`, when given, gets the file's size.
bool WriteFormatOutput(Stream& out, const formats::FormatOutput& output, std::uint64_t* written = nullptr);

// One line of progress on stderr, redrawn in place for each image and gone
// when the batch ends; only when stderr is a terminal and the batch holds
// more than one image. Any other message first clears it.
class Progress {
 public:
  explicit Progress(std::size_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void Next(const std::string& path);

 private:
  std::size_t total_;
  std::size_t done_ = 0;
  bool shown_;
};

// How a command that writes files treats those already there.
struct OutputRules {
  bool force = false;  // replace existing outputs
};

// How one image of a command ended: its exit status and the summary's
// count follow from it (ExitCode, Tally). The values are fixed: RunBatch
// gives 1, kFailed, for an image whose work threw.
enum class Outcome {
  kDone = 0,     // read whole, and written or shown without losing disk content (exit status 0)
  kFailed = 1,   // not read or not written (exit status 1)
  kUsage = 2,    // not written: a usage problem (exit status 2)
  kLossy = 3,    // done, but disk content was lost on the way: what a format cannot carry or
                 // the model hold, sectors filled or left out (exit status 1, 0 with --allow-lossy)
  kDamaged = 4,  // done as far as it goes, but the input was damaged or salvaged (exit status 1)
};
inline constexpr std::size_t kOutcomes = 5;

// The exit status of an image that ended so.
int ExitCode(Outcome outcome, bool allow_lossy) noexcept;

// The outcomes of a command's images, counted for its summary and exit status.
class Tally {
 public:
  void Add(Outcome outcome) noexcept { ++counts_[static_cast<std::size_t>(outcome)]; }
  std::size_t Count(Outcome outcome) const noexcept { return counts_[static_cast<std::size_t>(outcome)]; }
  // "3 images: 1 converted, 1 lossy, 1 damaged, 0 failed": each image
  // counted once, by how it ended (a usage problem met in the batch as failed).
  std::string Summary(const char* done) const;
  // The worst exit status of the images; 0 for none.
  int ExitCode(bool allow_lossy) const noexcept;

 private:
  std::size_t counts_[kOutcomes] = {};
};

// Prints a batch's summary line on stdout (stderr: to_stderr), clearing
// the progress line first, when there was more than one image.
void PrintSummary(const Tally& tally, std::size_t images, const char* done, bool to_stderr = false);

// Runs `one` on each IN, OUT pair on `jobs` workers (0: one per hardware
// thread) with progress shown and each image's report printed in input
// order, prints the summary (Tally::Summary) when there is more than one,
// and returns the worst exit code.
int ForEachPair(const std::vector<std::pair<std::string, std::string>>& pairs, const char* done, unsigned jobs,
                const std::function<Outcome(const std::string& in, const std::string& out, Worker& worker,
                                            Report& report)>& one,
                bool allow_lossy = false);

// An image read through the catalogue: its format and what the format's
// reader gave.
struct LoadedImage {
  const formats::Format* format = nullptr;
  formats::ReadResult read;
};

// Reads `image` as the format its content says (a file no format claims
// reads as a raw image when options.geometry is given). False, with why in
// `failure`, when no format knows it or its reader fails; `loaded` then
// holds what was read (for a Teledisk image, the walk so far).
bool ReadAnyImage(std::span<const std::uint8_t> image, const formats::ReadOptions& options, LoadedImage& loaded,
                  std::string& failure);

// The format of the file at `path` when it holds a disk image td0 knows,
// told by its content as a read tells it; none when it holds none or cannot
// be read. For commands that write pictures: they never replace an image.
const formats::Format* DiskImageFormatOf(const std::string& path);

// The start every writing command shares: reads in_path for out_path
// (ReadImageForOutput) and reads the image in it (ReadAnyImage). Returns
// the outcome to stop with (the complaint made), or none with `loaded` read.
std::optional<Outcome> ReadForOutput(const std::string& in_path, const std::string& out_path,
                                     formats::ReadOptions options, Worker& worker, Report& report,
                                     LoadedImage& loaded);

// What is wrong with an image that loads, as check states it: "2 mismatches",
// "comment cut short", "cut short", "no end marker", joined by commas; empty
// for a sound image.
std::string DamageText(const DiskImage& disk);

// What Teledisk itself recorded about the disk's sectors, counted.
struct RecordedCounts {
  std::size_t crc_error = 0;    // flag 0x02: read with a data CRC error
  std::size_t deleted = 0;      // flag 0x04: a deleted-data mark
  std::size_t no_data = 0;      // flag 0x20: an ID without data
  std::size_t no_id = 0;        // flag 0x40: data without an ID
  std::size_t other_track = 0;  // an ID naming another cylinder or side
  bool any() const noexcept { return crc_error || deleted || no_data || no_id || other_track; }
};
RecordedCounts CountRecorded(const DiskImage& disk);
// "3 sectors recorded with CRC errors, 1 deleted, ..."; empty when none.
std::string RecordedText(const RecordedCounts& counts);

// The IN, OUT pairs of a command that writes one file per image: either
// exactly IN OUT, or IN... DIR with DIR an existing directory, each output
// named after its input (with `extension` in place of the input's, when
// given); OUT may be "-" for standard output. Returns false with the reason
// in `problem` for a usage error, found before anything is written: more
// than two arguments without a directory last, an output that is one of the
// inputs, two inputs that would be written to one file (files compared by
// identity where they exist, so links and other spellings count), an output
// that exists without rules.force, or standard input named twice.
bool PairOutputs(const std::vector<std::string>& args, const char* extension, const OutputRules& rules,
                 std::vector<std::pair<std::string, std::string>>& pairs, std::string& problem);

// For commands that read images only: standard input named more than once
// is a usage error (it can be read once).
bool CheckInputs(const std::vector<std::string>& paths, std::string& problem);

// A path named on the command line as std::filesystem has it, and back. On
// Windows td0.exe's strings are UTF-8 (its manifest sets the process code
// page), which std::filesystem reads only from char8_t strings.
std::filesystem::path PathOf(const std::string& name);
std::string NameOf(const std::filesystem::path& path);

}  // namespace td0::cli
