#include "tools/td0/common.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "platform/file.h"
#include "stream/gathering_stream.h"
#include "stream/memory_stream.h"
#include "teledisk/image_compression.h"
#include "teledisk/records.h"
#include "tools/td0/commands.h"
#include "tools/td0/describe.h"
#include "tools/td0/temporaries.h"

namespace td0::cli {

namespace {

// The progress line on the terminal, if one is shown: cleared before any
// other message so that the two never share a line.
bool progress_shown = false;

#ifdef _WIN32
// A Windows console shows escape sequences as text unless the program turns
// them on: the line is cleared with spaces instead, as wide as it was drawn.
int progress_width = 0;

void ClearProgressTail(int drawn) {
  if (drawn < progress_width) std::fprintf(stderr, "%*s\r", progress_width - drawn, "");
}
#endif

void ClearProgress() {
  if (!progress_shown) return;
#ifdef _WIN32
  std::fputs("\r", stderr);
  ClearProgressTail(0);
  progress_width = 0;
#else
  std::fputs("\r\033[K", stderr);
#endif
  progress_shown = false;
}

}  // namespace

bool ReadImageFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  const bool standard_input = path == kStandardStream;
  std::FILE* file = standard_input ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  bytes.clear();
  // A regular file's room is made once. A pipe's or device's comes in
  // pieces, joined at the end, each let go once copied: growing one block
  // would hold the old block and the new, up to three times the bytes.
  // Either way no more than one byte past the bound is read.
  struct stat status {};
  const bool regular = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
  if (regular) bytes.reserve(std::min<std::size_t>(static_cast<std::size_t>(status.st_size), kMaxImageFileSize + 1));
  std::vector<std::vector<std::uint8_t>> pieces;
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::size_t total = 0;
  bool too_large = false;
  for (;;) {
    if (regular && bytes.size() == bytes.capacity() && total != 0) {
      // The room made is full: one byte more says whether the file grew
      // since, without growing the block for a read that finds its end.
      std::uint8_t more = 0;
      if (std::fread(&more, 1, 1, file) != 1) break;
      bytes.push_back(more);
      if (++total > kMaxImageFileSize) {
        too_large = true;
        break;
      }
      continue;
    }
    std::vector<std::uint8_t>& piece = regular ? bytes : pieces.emplace_back();
    const std::size_t at = piece.size();
    std::size_t want = std::min(kPiece, kMaxImageFileSize + 1 - total);
    // Within the room made, unless the file grew since.
    if (regular && piece.capacity() > at) want = std::min(want, piece.capacity() - at);
    piece.resize(at + want);
    const std::size_t n = std::fread(piece.data() + at, 1, want, file);
    piece.resize(at + n);
    total += n;
    if (total > kMaxImageFileSize) {
      too_large = true;
      break;
    }
    if (n < want) break;
  }
  if (!regular && !too_large) {
    bytes.reserve(total);
    for (auto& piece : pieces) {
      bytes.insert(bytes.end(), piece.begin(), piece.end());
      std::vector<std::uint8_t>().swap(piece);
    }
  }
  pieces.clear();
  // A directory opens but cannot be read: the read's errno says so.
  const bool failed = !too_large && std::ferror(file) != 0;
  if (failed) error = std::strerror(errno);
  if (!standard_input) std::fclose(file);
  if (too_large) {
    bytes.clear();
    bytes.shrink_to_fit();
    error = FileTooLargeText();
  }
  return !failed && !too_large;
}

void EmitText(bool to_stderr, const std::string& text) {
  if (to_stderr) {
    ClearProgress();
    std::fflush(stdout);
    std::fputs(text.c_str(), stderr);
  } else {
    // A terminal shows stdout and stderr on one screen: the progress line
    // goes before a result takes its place.
    ClearProgress();
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
}

namespace {

bool StderrIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) == 1;
#endif
}

}  // namespace

Progress::Progress(std::size_t total) : total_(total), shown_(total > 1 && StderrIsTerminal()) {}

Progress::~Progress() { ClearProgress(); }

void Progress::Next(const std::string& path) {
  ++done_;
  if (!shown_) return;
  std::fflush(stdout);
  // Redrawn in place: carriage return, the line, the rest of the old one cleared.
#ifdef _WIN32
  const int drawn = std::fprintf(stderr, "\r[%zu/%zu] %s", done_, total_, path.c_str()) - 1;
  // What is left of a longer line is blanked, and the cursor goes back to the line's start.
  if (drawn < progress_width) {
    ClearProgressTail(drawn);
    std::fprintf(stderr, "\r[%zu/%zu] %s", done_, total_, path.c_str());
  }
  progress_width = drawn;
#else
  std::fprintf(stderr, "\r[%zu/%zu] %s\033[K", done_, total_, path.c_str());
#endif
  std::fflush(stderr);
  progress_shown = true;
}

bool CheckInputs(const std::vector<std::string>& paths, std::string& problem) {
  if (std::count(paths.begin(), paths.end(), kStandardStream) > 1) {
    problem = "standard input (-) can be read only once";
    return false;
  }
  return true;
}

std::filesystem::path PathOf(const std::string& name) {
#ifdef _WIN32
  try {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
  } catch (const std::exception&) {
    // Not UTF-8: as the system's code page has it.
  }
#endif
  return std::filesystem::path(name);
}

std::string NameOf(const std::filesystem::path& path) {
#ifdef _WIN32
  try {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
  } catch (const std::exception&) {
    // Not representable as UTF-8: as the system's code page has it.
  }
#endif
  return path.string();
}

bool PairOutputs(const std::vector<std::string>& args, const char* extension, const OutputRules& rules,
                 std::vector<std::pair<std::string, std::string>>& pairs, std::string& problem) {
  namespace fs = std::filesystem;
  pairs.clear();
  if (args.size() < 2) {
    problem = "give an image and where to write it";
    return false;
  }
  const std::vector<std::string> inputs(args.begin(), args.end() - 1);
  if (!CheckInputs(inputs, problem)) return false;
  const std::string& last = args.back();
  std::error_code ec;
  if (last == kStandardStream || !fs::is_directory(PathOf(last), ec)) {
    if (args.size() > 2) {
      problem = last + " is not a directory; with several images the last argument names one";
      return false;
    }
    pairs.emplace_back(args[0], args[1]);
  } else {
    for (const std::string& in : inputs) {
      if (in == kStandardStream) {
        problem = "standard input (-) has no name to write it under in " + last;
        return false;
      }
      fs::path name = PathOf(in).filename();
      if (extension != nullptr) name.replace_extension(extension);
      pairs.emplace_back(in, NameOf(PathOf(last) / name));
    }
  }
  // Files are compared, not names: through a link an output may be another
  // input, which would be overwritten before it is read, or two outputs one
  // file. Outputs that do not exist yet are told apart by their names.
  std::map<platform::FileIdentity, std::string> input_files;
  for (const auto& [in, out] : pairs) {
    if (const auto id = platform::IdentifyFile(in.c_str())) input_files.emplace(*id, in);
  }
  std::map<platform::FileIdentity, std::string> existing;  // output file -> input
  std::map<std::string, std::string> fresh;                // output name -> input
  for (const auto& [in, out] : pairs) {
    if (out == kStandardStream) continue;
    const auto id = platform::IdentifyFile(out.c_str());
    if (id) {
      if (const auto input = input_files.find(*id); input != input_files.end()) {
        problem = out + " is the input image " + input->second + "; it is not overwritten";
        return false;
      }
      if (!rules.force) {
        problem = out + " exists; give --force to replace it";
        return false;
      }
    }
    const std::string* earlier = nullptr;
    if (id) {
      const auto [at, unique] = existing.emplace(*id, in);
      if (!unique) earlier = &at->second;
    } else {
      const auto [at, unique] = fresh.emplace(out, in);
      if (!unique) earlier = &at->second;
    }
    if (earlier != nullptr) {
      problem = *earlier + " and " + in + " would both be written to " + out;
      return false;
    }
  }
  return true;
}

namespace {

// Standard output as a Stream for bytes written as they are made: it stops
// at the first write that does not take every byte, and says whether all
// of them got through.
class StdoutStream final : public Stream {
 public:
  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void* buffer, std::size_t count) override {
    if (count == 0) return 0;
    given_ = true;
    if (failed_) return 0;
    const std::size_t n = std::fwrite(buffer, 1, count, stdout);
    written_ += n;
    failed_ = n != count || std::ferror(stdout) != 0;
    return n;
  }
  std::uint64_t Position() const override { return written_; }
  void SetPosition(std::uint64_t) override {}
  std::uint64_t Size() const override { return written_; }
  void SetSize(std::uint64_t) override {}

  // Flushed, as the line about an output follows only once it is out. True
  // when every byte given got through; nothing given is nothing to fail.
  bool Finish() {
    if (!given_) return true;
    return !failed_ && std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  }

 private:
  std::uint64_t written_ = 0;
  bool given_ = false;
  bool failed_ = false;
};

}  // namespace

bool WriteOutputFile(const std::string& path, const std::function<bool(Stream& out)>& write, Report& report,
                     std::optional<std::size_t> size) {
  if (path == kStandardStream) {
    if (report.prints_as_made()) {
      // The report's turn is now: what it holds goes first, then the bytes
      // as they are made, never held whole.
      report.PrintHeld();
      StdoutStream out;
      const bool made = write(out);
      const bool all = out.Finish();
      report.SentBytes(all);
      // Bytes that did not all get through fail in Print, as staged ones do;
      // a write that fails for a reason of its own does so before any byte
      // goes out (WriteFormatOutput), and fails here as it did staged.
      return made || !all;
    }
    // Otherwise standard output takes the bytes only on the main thread, in
    // turn: they are staged here, in one block when their size is known,
    // and printed with the report.
    MemoryStream staged;
    if (size) staged.Reserve(*size);
    if (!write(staged)) return false;
    report.Bytes(staged.Take());
    return true;
  }
  // The temporary file's name is known to the signal handlers while it
  // exists; in a batch the directory is synced once at its end.
  platform::ReplacementOptions options;
  options.named = TrackTemporary;
  options.sync_directory = !report.defers_directory_sync();
  int error = 0;
  const auto file = platform::BeginReplacing(path.c_str(), error, options);
  if (file == nullptr) {
    if (platform::IsHeldByAnotherWriter(error)) {
      report.Err("%s\n", HeldFileText(path).c_str());
    } else {
      report.Complain(path, "cannot write the file: " + platform::SystemErrorText(error));
    }
    return false;
  }
  if (!write(*file) || !file->Commit()) {
    report.Complain(path, "writing failed, the file is left as it was: " + platform::SystemErrorText(file->error()));
    return false;
  }
  if (report.defers_directory_sync()) report.WroteInto(file->directory());
  return true;
}

bool WriteFormatOutput(Stream& out, const formats::FormatOutput& output, std::uint64_t* written) {
  if (written != nullptr) *written = output.size();
  if (output.compress_with != nullptr) {
    const CompressToStreamResult compressed = CompressTelediskImage(output.Pieces(), *output.compress_with, out);
    if (written != nullptr) *written = compressed.written;
    return compressed.ok();
  }
  // Short spans (a sector's data, the bytes between two) are gathered into
  // longer writes: a system call each would cost more than the conversion.
  GatheringStream gathered(out);
  const auto put = [&](std::span<const std::uint8_t> span) {
    return gathered.Write(span.data(), span.size()) == span.size();
  };
  for (const std::span<const std::uint8_t> span : output.Pieces()) {
    if (!put(span)) return false;
  }
  // One piece held at a time.
  std::vector<std::uint8_t> piece;
  for (std::size_t i = 0; i < output.piece_count; ++i) {
    output.piece(i, piece);
    if (!put(piece)) return false;
  }
  return gathered.Flush();
}

int ReadImageForOutput(const std::string& in_path, const std::string& out_path,
                       std::vector<std::uint8_t>& bytes, Report& report) {
  if (out_path != kStandardStream && in_path != kStandardStream &&
      platform::IsSameFile(in_path.c_str(), out_path.c_str())) {
    report.Complain(out_path, "this is the input image; it is not overwritten");
    return kExitUsage;
  }
  std::string error;
  if (!ReadImageFile(in_path, bytes, error)) {
    report.Complain(in_path, error);
    return kExitImageFailed;
  }
  return kExitOk;
}

int ExitCode(Outcome outcome, bool allow_lossy) noexcept {
  switch (outcome) {
    case Outcome::kDone:
      return kExitOk;
    case Outcome::kLossy:
      return allow_lossy ? kExitOk : kExitImageFailed;
    case Outcome::kDamaged:
    case Outcome::kFailed:
      return kExitImageFailed;
    case Outcome::kUsage:
      return kExitUsage;
  }
  return kExitImageFailed;
}

std::string Tally::Summary(const char* done) const {
  std::size_t images = 0;
  for (const std::size_t n : counts_) images += n;
  return std::to_string(images) + " images: " + std::to_string(Count(Outcome::kDone)) + " " + done + ", " +
         std::to_string(Count(Outcome::kLossy)) + " lossy, " + std::to_string(Count(Outcome::kDamaged)) +
         " damaged, " + std::to_string(Count(Outcome::kFailed) + Count(Outcome::kUsage)) + " failed";
}

int Tally::ExitCode(bool allow_lossy) const noexcept {
  int worst = kExitOk;
  for (std::size_t i = 0; i < std::size(counts_); ++i) {
    if (counts_[i] != 0) worst = std::max(worst, cli::ExitCode(static_cast<Outcome>(i), allow_lossy));
  }
  return worst;
}

void PrintSummary(const Tally& tally, std::size_t images, const char* done, bool to_stderr) {
  if (images <= 1) return;
  // On stderr it must not count what did not reach stdout.
  if (to_stderr && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) return;
  EmitText(to_stderr, tally.Summary(done) + "\n");
}

int ForEachPair(const std::vector<std::pair<std::string, std::string>>& pairs, const char* done, unsigned jobs,
                const std::function<Outcome(const std::string& in, const std::string& out, Worker& worker,
                                            Report& report)>& one,
                bool allow_lossy) {
  Progress progress(pairs.size());
  Tally tally;
  std::set<std::string> directories;
  RunBatch(
      pairs.size(), WorkerCount(jobs, pairs.size()),
      [&](std::size_t i, Worker& worker, Report& report) {
        report.DeferDirectorySync();
        // Drawn on the main thread when the report starts printing, which
        // may be during its work (bytes on stdout as they are made).
        report.BeforePrinting([&progress, &pairs, i] { progress.Next(pairs[i].first); });
        return static_cast<int>(one(pairs[i].first, pairs[i].second, worker, report));
      },
      [&](std::size_t, int code, const Report& report) {
        directories.insert(report.written_directories().begin(), report.written_directories().end());
        // An output on stdout that did not get through failed, whatever the work said.
        tally.Add(report.Print() ? static_cast<Outcome>(code) : Outcome::kFailed);
      });
  // Once per directory, after its last rename: each file's bytes were
  // flushed before its own rename.
  for (const std::string& directory : directories) platform::SyncDirectory(directory);
  PrintSummary(tally, pairs.size(), done);
  return tally.ExitCode(allow_lossy);
}

bool ReadAnyImage(std::span<const std::uint8_t> image, const formats::ReadOptions& options, LoadedImage& loaded,
                  std::string& failure) {
  loaded.format = formats::IdentifyFormat(image);
  if (loaded.format == nullptr && options.geometry) loaded.format = &formats::FormatOf(formats::FormatId::kRaw);
  if (loaded.format == nullptr) {
    failure = UnknownFormatText();
    return false;
  }
  loaded.read = loaded.format->read(image, options);
  if (!loaded.read.ok()) {
    failure = ReadFailureText(loaded.format->id, *loaded.read.failure);
    return false;
  }
  return true;
}

const formats::Format* DiskImageFormatOf(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (path == kStandardStream || !ReadImageFile(path, bytes, error)) return nullptr;
  return formats::IdentifyFormat(bytes);
}

std::optional<Outcome> ReadForOutput(const std::string& in_path, const std::string& out_path,
                                     formats::ReadOptions options, Worker& worker, Report& report,
                                     LoadedImage& loaded) {
  std::vector<std::uint8_t> image;
  if (const int code = ReadImageForOutput(in_path, out_path, image, report); code != kExitOk) {
    return code == kExitUsage ? Outcome::kUsage : Outcome::kFailed;
  }
  options.decoder = &worker.decoder;
  // The model may keep the file's bytes as its sectors' data: held once.
  options.bytes_owner = &image;
  std::string failure;
  if (!ReadAnyImage(image, options, loaded, failure)) {
    report.Complain(in_path, failure);
    return Outcome::kFailed;
  }
  return std::nullopt;
}

std::string DamageText(const DiskImage& disk) {
  std::string text;
  auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  if (const std::size_t n = disk.mismatches.size()) add(std::to_string(n) + (n == 1 ? " mismatch" : " mismatches"));
  if (disk.comment && disk.comment->cut_short) add("comment cut short");
  // Every image Teledisk or a save writes ends at a marker; without one, data were lost.
  // A sector cut short as the data end is cut short, marker or not.
  const bool salvaged_cut = disk.salvage && disk.salvage->cause == Salvage::Cause::kCutShort;
  if (disk.end == WalkEnd::kCutShort || (disk.end && salvaged_cut)) add("cut short");
  if (disk.end == WalkEnd::kEndOfData && !salvaged_cut) add("no end marker");
  if (disk.salvage && !disk.end && !disk.comment) add("comment cut short");
  if (disk.salvage && disk.salvage->cause == Salvage::Cause::kBadRecord) add("unreadable data");
  // Past a bound the rest of the image is not read.
  if (disk.expansion_past_limit) add(ExpansionPastLimitText());
  if (disk.tracks_past_limit) add(TracksPastLimitText());
  return text;
}

RecordedCounts CountRecorded(const DiskImage& disk) {
  RecordedCounts counts;
  for (const TrackInfo& track : disk.tracks) {
    for (const SectorInfo& sector : track.sectors) {
      counts.crc_error += (sector.flags & kFlagCrcError) != 0;
      counts.deleted += (sector.flags & kFlagDeleted) != 0;
      counts.no_data += (sector.flags & kFlagIdWithoutData) != 0;
      counts.no_id += (sector.flags & kFlagDataWithoutId) != 0;
      counts.other_track += sector.id_cylinder != track.cylinder || sector.id_side != track.head();
    }
  }
  return counts;
}

std::string RecordedText(const RecordedCounts& c) {
  std::string text;
  auto add = [&](std::size_t n, const char* one, const char* many) {
    if (n == 0) return;
    text += (text.empty() ? "" : ", ") + std::to_string(n) + " " + (n == 1 ? one : many);
  };
  add(c.crc_error, "sector recorded with a CRC error", "sectors recorded with CRC errors");
  add(c.deleted, "sector recorded as deleted", "sectors recorded as deleted");
  add(c.no_data, "sector recorded without data", "sectors recorded without data");
  add(c.no_id, "sector recorded without an ID", "sectors recorded without an ID");
  add(c.other_track, "ID naming another cylinder or side", "IDs naming another cylinder or side");
  return text;
}

namespace {

// A decimal number of at most `most`, the whole of `text`.
std::optional<unsigned> Decimal(const std::string& text, unsigned most) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > most) return std::nullopt;
  return value;
}

}  // namespace

std::optional<formats::Geometry> GeometryOption(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (c == ':') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  if (parts.size() != 4 && parts.size() != 5) return std::nullopt;
  const auto cylinders = Decimal(parts[0], 255);
  const auto sides = Decimal(parts[1], 2);
  const auto sectors = Decimal(parts[2], 255);
  const auto size = Decimal(parts[3], 16384);
  const auto first = parts.size() == 5 ? Decimal(parts[4], 255) : std::optional<unsigned>(1);
  if (!cylinders || !sides || !sectors || !size || !first || *cylinders == 0 || *sides == 0 || *sectors == 0) {
    return std::nullopt;
  }
  // A sector holds 128 << n bytes.
  if (!SizeCodeOf(*size)) return std::nullopt;
  return formats::Geometry{*cylinders, *sides, *sectors, *size, static_cast<std::uint8_t>(*first)};
}

void AddGeometryOption(CLI::App& command, std::string& text) {
  command
      .add_option("--geometry", text,
                  "Read raw images (files no format's signature claims) as CYLS cylinders of SIDES sides of "
                  "SECTORS sectors of SIZE bytes, numbered from FIRST (default 1): 80:2:9:512, 80:2:16:256:1")
      ->type_name("CYLS:SIDES:SECTORS:SIZE[:FIRST]")
      ->check(CLI::Validator(
          [](std::string& value) {
            return GeometryOption(value) ? std::string()
                                         : "not a geometry: " + value +
                                               " (CYLS 1-255, SIDES 1-2, SECTORS 1-255, SIZE 128 << n up to 16384, "
                                               "FIRST 0-255)";
          },
          ""));
}

void AddAllowLossyOption(CLI::App& command, bool& allow) {
  command.add_flag("--allow-lossy", allow,
                   "Exit 0 for images done with losses (what a format cannot carry or td0's model hold, sectors "
                   "filled or left out); they are still warned of and counted as lossy");
}

}  // namespace td0::cli
