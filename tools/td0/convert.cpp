// td0 convert: reads an image of any format the catalogue knows, told by
// its content, and writes the whole disk in the format --to or the
// output's extension names: every header field, the comment, every track
// and sector as recorded, as far as the output format carries them. Damage,
// what the output cannot carry and the header fields it has no place for
// are reported, never passed off as sound.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/format.h"
#include "tools/td0/commands.h"
#include "tools/td0/common.h"
#include "tools/td0/describe.h"

namespace td0::cli {

namespace {

using formats::Format;
using formats::FormatId;
using formats::LossEntry;

// What OUT is written as: --to's format, or what its name says (the
// callback refuses a name that says none), or Teledisk for standard output.
const Format& TargetFor(const Format* to, const std::string& out) {
  if (to != nullptr) return *to;
  const Format& teledisk = formats::FormatOf(FormatId::kTeledisk);
  if (out == kStandardStream) return teledisk;
  const Format* named = formats::FormatOfExtension(out);
  return named != nullptr ? *named : teledisk;
}

std::string FormatNames() {
  std::string names;
  for (const Format& f : formats::Formats()) names += (names.empty() ? "" : ", ") + std::string(f.name);
  return names;
}

std::string ExtensionNames() {
  std::string names;
  for (const Format& f : formats::Formats()) {
    for (const std::string_view e : f.extensions) names += (names.empty() ? "" : ", ") + std::string(e);
  }
  return names;
}

struct ConvertOptions {
  bool strict = false;
  bool allow_lossy = false;
  bool compress = false;
  bool raw_blocks = false;
  bool allow_empty = false;  // write a result that holds no sector
  bool no_comment = false;
  std::string comment;       // --comment TEXT
  std::string comment_file;  // --comment-file F
  std::string to;            // --to FORMAT
  std::string geometry;      // --geometry, for raw input
  unsigned jobs = 0;
  OutputRules rules;
};

// The comment the options ask for: the text with "\n" as line breaks,
// stored as zero bytes (Teledisk's line break), dated `date` (Convert dates
// it by the disk's own comment where there is one).
void SetComment(const std::string& text, const CommentTime& date, formats::WriteOptions& out) {
  out.teledisk.comment = ImageWriteOptions::Comment::kReplace;
  out.teledisk.comment_text.clear();
  for (const char c : text) out.teledisk.comment_text.push_back(c == '\n' ? 0 : static_cast<std::uint8_t>(c));
  while (!out.teledisk.comment_text.empty() && out.teledisk.comment_text.back() == 0) {
    out.teledisk.comment_text.pop_back();
  }
  out.teledisk.comment_time = {static_cast<std::uint8_t>(date.year - 1900), static_cast<std::uint8_t>(date.month - 1),
                               static_cast<std::uint8_t>(date.day),         static_cast<std::uint8_t>(date.hour),
                               static_cast<std::uint8_t>(date.minute),      static_cast<std::uint8_t>(date.second)};
  out.imd.replace_comment = true;
  out.imd.comment_text = out.teledisk.comment_text;
}

// The latest date a Teledisk comment holds (its year less 1900 is a byte):
// 2155-12-31 23:59:59 UTC.
constexpr long long kLastCommentSecond = 5986310399LL;

// The date for what the source gives none: SOURCE_DATE_EPOCH (seconds since
// 1970, UTC) when set, else kImdFallbackDate; never the clock, so that the
// same input gives the same bytes. False with why for a value that is no
// such number.
bool DateForUndated(CommentTime& date, std::string& problem) {
  date = formats::kImdFallbackDate;
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch == nullptr || *epoch == '\0') return true;
  long long seconds = 0;
  for (const char* c = epoch; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || seconds > kLastCommentSecond) {
      problem = std::string("SOURCE_DATE_EPOCH=") + epoch + " is not a number of seconds from 1970 to 2155";
      return false;
    }
    seconds = seconds * 10 + (*c - '0');
  }
  if (seconds > kLastCommentSecond) {
    problem = std::string("SOURCE_DATE_EPOCH=") + epoch + " is past 2155, the last year a Teledisk comment holds";
    return false;
  }
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &time);
#else
  gmtime_r(&time, &utc);
#endif
  date = {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
  return true;
}

// A date every format can write: a day of a month of 1900-2155, a time of day.
bool IsWritableDate(const CommentTime& t) noexcept {
  return t.year >= 1900 && t.year <= 2155 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 &&
         t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

// What the converted file keeps of each kind of damage, said with it.
void WarnDamage(const std::string& path, const DiskImage& disk, Report& report) {
  for (const auto& m : disk.mismatches) {
    const char* kept = m.place == CheckMismatch::Place::kSectorData
                           ? "the sector keeps its data and is written as damaged"
                           : "a Teledisk output keeps the stored check where it writes what it covers unchanged";
    report.Warn(path, DescribeMismatch(disk, m) + "; " + kept);
  }
  if (disk.comment && disk.comment->cut_short) {
    report.Warn(path, "the comment is cut short; what there is of it is kept");
  }
  if (disk.salvage) {
    report.Warn(path, SalvageText(disk));
  } else if (disk.end == WalkEnd::kCutShort) {
    report.Warn(path, "the image is cut short inside a header; the tracks and sectors read before it are kept");
  }
  if (disk.end == WalkEnd::kEndOfData && !disk.salvage) {
    report.Warn(path, "the image has no end marker; the tracks read are kept and a marker is added");
  }
  for (const std::string& w : LimitWarnings(disk)) report.Warn(path, w);
}

Outcome Convert(const std::string& in_path, const std::string& out_path, const Format& target,
                const ConvertOptions& options, const formats::ReadOptions& read_options,
                const formats::WriteOptions& settings, Worker& worker, Report& report) {
  LoadedImage loaded;
  if (const auto stop = ReadForOutput(in_path, out_path, read_options, worker, report, loaded)) return *stop;
  const DiskImage& disk = loaded.read.disk;
  const FormatId source = loaded.format->id;
  const std::string damage = DamageText(disk);
  if (!damage.empty() && options.strict) {
    report.Complain(in_path, "damaged (" + damage + "); not written (--strict)");
    return Outcome::kFailed;
  }
  WarnDamage(in_path, disk, report);

  formats::WriteOptions write_options = settings;
  write_options.encoder = &worker.encoder;
  // The disk outlives the output here: its raw data are written from where they lie.
  write_options.refer_to_disk = true;
  // The disk's own date dates what a format needs one for: an ImageDisk's
  // head and a comment given by the options.
  if (disk.comment && IsWritableDate(disk.comment->time)) {
    write_options.imd.date = disk.comment->time;
    if (write_options.teledisk.comment == ImageWriteOptions::Comment::kReplace) {
      const CommentHeader& f = disk.comment->fields;
      write_options.teledisk.comment_time = {f.year, f.month, f.day, f.hour, f.minute, f.second};
    }
  }
  formats::WriteResult written = target.write(disk, write_options);
  if (!written.ok()) {
    report.Complain(in_path, WriteFailureText(target.id, written, "td0 extract --fill BYTE writes one anyway"));
    return Outcome::kFailed;
  }
  const formats::FormatOutput& out = written.output;
  // A Teledisk image without sectors loads nowhere; neither does much else.
  if (out.sectors == 0 && !options.allow_empty) {
    report.Complain(in_path, EmptyResultText(target.id));
    return Outcome::kFailed;
  }
  for (const LossEntry& e : loaded.read.losses) report.Warn(in_path, LossWords(e, disk, source, true));
  for (const LossEntry& e : out.losses) report.Warn(in_path, LossWords(e, disk, target.id, false));
  // Fields only some formats keep are one note, not a loss of the disk.
  const bool own_comment = settings.teledisk.comment == ImageWriteOptions::Comment::kKeep;
  formats::HeaderFields dropped = formats::DroppedFields(disk, loaded.read.not_recorded, target);
  if (!own_comment) dropped = static_cast<formats::HeaderFields>(dropped & ~formats::kFieldComment);
  const std::string note = DroppedFieldsNote(disk, dropped, target.id);
  const std::size_t lost = loaded.read.losses.size() + out.losses.size();
  if ((lost != 0 || dropped != 0) && options.strict) {
    std::string what;
    if (lost != 0) what = std::to_string(lost) + (lost == 1 ? " warning" : " warnings");
    if (dropped != 0) what += (what.empty() ? "" : ", and ") + FieldsText(dropped);
    report.Complain(in_path, std::string(FormatNoun(target.id)) + " cannot carry all of the disk (" + what +
                                 "); not written (--strict)");
    return Outcome::kFailed;
  }
  if (!note.empty()) report.Err("%s: note: %s\n", in_path.c_str(), note.c_str());
  const std::string chosen = ChosenFieldsNote(
      disk, static_cast<formats::HeaderFields>(loaded.read.not_recorded & target.carries), source);
  if (!chosen.empty()) report.Err("%s: note: %s\n", in_path.c_str(), chosen.c_str());

  std::uint64_t file_size = 0;
  const bool saved = WriteOutputFile(
      out_path,
      [&](Stream& file) { return WriteFormatOutput(file, out, &file_size); }, report,
      // Compressed as it is written, its size is known only once written.
      out.compress_with == nullptr ? std::optional<std::size_t>(out.size()) : std::nullopt);
  if (!saved) return Outcome::kFailed;
  // With the image on stdout, the line about it goes to stderr.
  const std::string kind = target.id == FormatId::kTeledisk ? "" : std::string(" (") + FormatTitle(target.id) + ")";
  const std::string lossy =
      lost == 0 ? "" : ", lossy: " + std::to_string(lost) + (lost == 1 ? " warning" : " warnings");
  report.Result(out_path == kStandardStream, "%s -> %s: %zu tracks, %zu sectors, %llu bytes%s%s%s%s\n",
                in_path.c_str(), out_path.c_str(), out.tracks, out.sectors, static_cast<unsigned long long>(file_size),
                kind.c_str(),
                settings.compress ? ", compressed" : "", lossy.c_str(),
                damage.empty() ? "" : (", damaged: " + damage).c_str());
  if (!damage.empty()) return Outcome::kDamaged;
  return lost == 0 ? Outcome::kDone : Outcome::kLossy;
}

}  // namespace

void AddConvertCommand(CLI::App& app, int* exit_code) {
  auto* cmd = app.add_subcommand("convert", "Write images of any format td0 reads as Teledisk, ImageDisk, Extended DSK, "
                                            "HFE, raw, TRD or SCL images");
  auto args = std::make_shared<std::vector<std::string>>();
  auto options = std::make_shared<ConvertOptions>();
  cmd->add_option("FILES", *args,
                  "IN OUT: an image and the image to write (never the input itself; - is standard "
                  "input or output); or IN... DIR: images and an existing directory to write each into as "
                  "NAME and the format's extension (" + ExtensionNames() + "; Teledisk images written as "
                  "td0 keep their names)")
      ->required()
      ->type_name("");
  const std::string names = FormatNames();
  cmd->add_option("--to", options->to,
                  "The format to write: " + names + " (any case). Without it OUT's extension says (" +
                      ExtensionNames() + "; any other is refused), and into a directory td0")
      ->type_name("FORMAT")
      ->check(CLI::Validator(
          [names](std::string& value) {
            return formats::FormatNamed(value) != nullptr ? std::string()
                                                          : "not a format td0 writes: " + value + " (" + names + ")";
          },
          ""));
  AddGeometryOption(*cmd, options->geometry);
  AddAllowLossyOption(*cmd, options->allow_lossy);
  cmd->add_flag("--force", options->rules.force, "Replace output files that exist (without it they are refused)");
  cmd->add_flag("--strict", options->strict,
                "Refuse to write an image that is damaged (a check that fails, an image cut short, no end "
                "marker), that the output format cannot carry whole, or whose header fields or comment it has "
                "no place for");
  cmd->add_flag("--compress", options->compress,
                "Write compressed images (\"td\", LZSS-Huffman, as Teledisk's advanced compression); td0 only");
  cmd->add_flag("--raw-blocks", options->raw_blocks,
                "Write every sector's data raw instead of as the smallest block (pattern, runs or raw); td0 only");
  cmd->add_flag("--allow-empty", options->allow_empty,
                "Write a result that holds no sector (without it such a result is refused: a Teledisk image "
                "without sectors loads nowhere)");
  auto* comment = cmd->add_option("--comment", options->comment,
                                  "Write this comment instead of the image's (\\n in TEXT breaks lines), dated as the image's "
                                  "(else SOURCE_DATE_EPOCH, else 1980-01-01); "
                                  "formats with a comment (td0, imd)")
                      ->type_name("TEXT");
  auto* comment_file = cmd->add_option("--comment-file", options->comment_file,
                                       "Write the text of file F as the comment, dated as --comment's; td0 and imd")
                           ->type_name("F");
  auto* no_comment = cmd->add_flag("--no-comment", options->no_comment, "Write no comment; td0 and imd");
  comment->excludes(comment_file)->excludes(no_comment);
  comment_file->excludes(no_comment);
  cmd->add_option("-j,--jobs", options->jobs, "Images converted at once (0, the default: one per hardware thread)")
      ->type_name("N");
  cmd->footer(
      "The input's format is told from its content: Teledisk (\"TD\", \"td\"), ImageDisk (\"IMD \"), Extended or\n"
      "standard DSK, HFE (\"HXCPICFE\"), SCL (\"SINCLAIR\"), a TRD by its TR-DOS system sector, or a raw\n"
      "image by its boot sector or a standard size (any other raw file with --geometry). The output\n"
      "keeps every header field, the comment, every track and sector in its recorded order with its\n"
      "IDs, flags and data, as far as its format carries them;\n"
      "check values are computed afresh. What the output format cannot carry (a sector without an ID in\n"
      "an ImageDisk, say) is a warning naming the place and what becomes of it, and the result says\n"
      "lossy. Header fields only Teledisk keeps (drive type, stepping, DOS-allocation flag) and a comment\n"
      "the output has no place for are named in one note, and do not make it lossy; fields the input\n"
      "does not record are named with the values written. A raw image is written only for a regular\n"
      "disk (see td0 extract). A damaged input (a check value that fails, an image or comment cut short,\n"
      "no end marker) is still written, with a warning naming what and what the output keeps.\n"
      "--strict refuses all of these. Each output is written beside its place and renamed over it when\n"
      "complete: a failure leaves what was there.\n"
      "Exit status: 0 every image written whole and sound, 1 one failed, was damaged or lossy (lossy\n"
      "ones give 0 with --allow-lossy), 2 a usage error (such as OUT being IN, or existing without\n"
      "--force), found before anything is written.");
  cmd->callback([args, options, names, exit_code] {
    const Format* to = options->to.empty() ? nullptr : formats::FormatNamed(options->to);
    formats::ReadOptions read_options;
    read_options.geometry = GeometryOption(options->geometry);
    // Into a directory each output is named for its format; Teledisk
    // images converted to Teledisk keep their names.
    const Format& directory_target = to != nullptr ? *to : formats::FormatOf(FormatId::kTeledisk);
    const bool keep_names = directory_target.id == FormatId::kTeledisk && !args->empty() &&
                            std::all_of(args->begin(), args->end() - 1, [](const std::string& in) {
                              const Format* named = formats::FormatOfExtension(in);
                              return named != nullptr && named->id == FormatId::kTeledisk;
                            });
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string problem;
    const std::string extension(directory_target.extensions.front());
    if (!PairOutputs(*args, keep_names ? nullptr : extension.c_str(), options->rules, pairs, problem)) {
      throw CLI::ValidationError("convert", problem);
    }
    const bool comment_option = options->no_comment || !options->comment.empty() || !options->comment_file.empty();
    for (const auto& [in, out] : pairs) {
      // A name td0 does not know would be written in some format the user did not choose.
      if (to == nullptr && out != kStandardStream && formats::FormatOfExtension(out) == nullptr) {
        throw CLI::ValidationError("convert", out + " has no extension td0 writes (" + ExtensionNames() +
                                                  "); give --to FORMAT (" + names + ") to choose one");
      }
      const Format& t = TargetFor(to, out);
      if (t.id != FormatId::kTeledisk && (options->compress || options->raw_blocks)) {
        throw CLI::ValidationError(options->compress ? "--compress" : "--raw-blocks",
                                   "is for td0 output only, and " + out + " is " + std::string(t.name));
      }
      if (comment_option && (t.carries & formats::kFieldComment) == 0) {
        throw CLI::ValidationError("--comment", "a comment is written only to formats that have one (td0, imd), and " +
                                                    out + " is " + std::string(t.name));
      }
    }
    // The date of a disk that gives none: for a new comment, and for an
    // ImageDisk head when the disk has no comment.
    CommentTime undated;
    if (!DateForUndated(undated, problem)) throw CLI::ValidationError("convert", problem);
    formats::WriteOptions settings;
    settings.teledisk.raw_blocks = options->raw_blocks;
    settings.compress = options->compress;
    settings.imd.date = undated;
    if (options->no_comment) {
      settings.teledisk.comment = ImageWriteOptions::Comment::kNone;
      settings.imd.replace_comment = true;
    }
    if (!options->comment.empty()) {
      std::string text;
      for (std::size_t i = 0; i < options->comment.size(); ++i) {
        const bool escape = options->comment[i] == '\\' && i + 1 < options->comment.size() &&
                            options->comment[i + 1] == 'n';
        text += escape ? '\n' : options->comment[i];
        i += escape;
      }
      SetComment(text, undated, settings);
    }
    if (!options->comment_file.empty()) {
      std::vector<std::uint8_t> bytes;
      std::string error;
      if (!ReadImageFile(options->comment_file, bytes, error)) {
        throw CLI::ValidationError("--comment-file", options->comment_file + ": " + error);
      }
      if (bytes.size() > 0xFFFF) throw CLI::ValidationError("--comment-file", "a comment holds at most 65535 bytes");
      SetComment(std::string(bytes.begin(), bytes.end()), undated, settings);
    }
    if (settings.teledisk.comment_text.size() > 0xFFFF) {
      throw CLI::ValidationError("--comment", "a comment holds at most 65535 bytes");
    }
    *exit_code = ForEachPair(pairs, "converted", options->jobs,
                             [&](const std::string& in, const std::string& out, Worker& worker, Report& report) {
                               return Convert(in, out, TargetFor(to, out), *options, read_options, settings, worker,
                                              report);
                             },
                             options->allow_lossy);
  });
}

}  // namespace td0::cli
