// td0 convert: reads any image, plain or compressed, and writes the whole of
// it as a Teledisk image: every header field, the comment, every track and
// sector as recorded, with fresh check values; damage is reported, never
// passed off as sound.
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "teledisk/image_compression.h"
#include "teledisk/model.h"
#include "teledisk/image_writer.h"
#include "tools/td0/commands.h"
#include "tools/td0/common.h"

namespace td0::cli {

namespace {

struct ConvertOptions {
  bool strict = false;
  bool compress = false;
  bool raw_blocks = false;
  bool no_comment = false;
  std::string comment;       // --comment TEXT
  std::string comment_file;  // --comment-file F
  unsigned jobs = 0;
  OutputRules rules;
};

// The comment the options ask for: the text with "\n" as line breaks (stored
// as zero bytes) and the time of the conversion.
void SetComment(const std::string& text, ImageWriteOptions& out) {
  out.comment = ImageWriteOptions::Comment::kReplace;
  out.comment_text.clear();
  for (const char c : text) out.comment_text.push_back(c == '\n' ? 0 : static_cast<std::uint8_t>(c));
  while (!out.comment_text.empty() && out.comment_text.back() == 0) out.comment_text.pop_back();
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  out.comment_time = {static_cast<std::uint8_t>(t.tm_year), static_cast<std::uint8_t>(t.tm_mon),
                      static_cast<std::uint8_t>(t.tm_mday), static_cast<std::uint8_t>(t.tm_hour),
                      static_cast<std::uint8_t>(t.tm_min),  static_cast<std::uint8_t>(t.tm_sec)};
}

// What the converted file keeps of each kind of damage, said with it.
void WarnDamage(const std::string& path, const DiskImage& disk, Report& report) {
  for (const auto& m : disk.mismatches) {
    const char* kept = m.place == CheckMismatch::Place::kSectorData
                           ? "the sector keeps its data and gets a check that matches it"
                           : "it is written with a check that matches";
    report.Warn(path, DescribeMismatch(disk, m) + "; " + kept);
  }
  if (disk.comment && disk.comment->cut_short) {
    report.Warn(path, "the comment is cut short; what there is of it is kept");
  }
  if (disk.end == WalkEnd::kCutShort) {
    report.Warn(path, "the image is cut short inside a header; the tracks and sectors read before it are kept");
  }
  if (disk.end == WalkEnd::kEndOfData) {
    report.Warn(path, "the image has no end marker; the tracks read are kept and a marker is added");
  }
}

Outcome Convert(const std::string& in_path, const std::string& out_path, const ConvertOptions& options,
                const ImageWriteOptions& write_options, Worker& worker, Report& report) {
  DiskImage disk;
  if (const auto stop = ReadAndInspect(in_path, out_path, worker, report, disk)) return *stop;
  const std::string damage = DamageText(disk);
  if (!damage.empty() && options.strict) {
    report.Complain(in_path, "damaged (" + damage + "); not written (--strict)");
    return Outcome::kFailed;
  }
  WarnDamage(in_path, disk, report);

  ImageWriteStats stats;
  std::vector<std::uint8_t> bytes = TelediskImageBytes(disk, write_options, &stats);
  if (bytes.empty()) {
    report.Complain(in_path, "the disk cannot be written as a Teledisk image (a track of 255 or more sectors)");
    return Outcome::kFailed;
  }
  if (options.compress) {
    CompressImageResult compressed = CompressTelediskImage(bytes, worker.encoder);
    if (!compressed.ok()) {
      report.Complain(in_path, "the image cannot be compressed: " + LoadFailureText(compressed.error));
      return Outcome::kFailed;
    }
    bytes = std::move(compressed.image);
  }
  const bool written = WriteOutputFile(
      out_path, [&](Stream& out) { return out.Write(bytes.data(), bytes.size()) == bytes.size(); }, report);
  if (!written) return Outcome::kFailed;
  // With the image on stdout, the line about it goes to stderr.
  report.Result(out_path == kStandardStream, "%s -> %s: %zu tracks, %zu sectors, %zu bytes%s%s\n", in_path.c_str(),
                out_path.c_str(), stats.tracks, stats.sectors, bytes.size(), options.compress ? ", compressed" : "",
                damage.empty() ? "" : (", damaged: " + damage).c_str());
  return damage.empty() ? Outcome::kDone : Outcome::kDamaged;
}

}  // namespace

void AddConvertCommand(CLI::App& app, int* exit_code) {
  auto* cmd = app.add_subcommand("convert", "Write images (plain or compressed) as Teledisk images, keeping everything");
  auto args = std::make_shared<std::vector<std::string>>();
  auto options = std::make_shared<ConvertOptions>();
  cmd->add_option("FILES", *args,
                  "IN OUT: an image and the image to write (never the input itself; - is standard "
                  "input or output); or IN... DIR: images and an existing directory to write each into under "
                  "its own name")
      ->required()
      ->type_name("");
  cmd->add_flag("--force", options->rules.force, "Replace output files that exist (without it they are refused)");
  cmd->add_flag("--strict", options->strict, "Refuse to write an image that is damaged (a check that fails, "
                                             "an image cut short, no end marker)");
  cmd->add_flag("--compress", options->compress,
                "Write compressed images (\"td\", LZSS-Huffman, as Teledisk's advanced compression)");
  cmd->add_flag("--raw-blocks", options->raw_blocks,
                "Write every sector's data raw instead of as the smallest block (pattern, runs or raw)");
  auto* comment = cmd->add_option("--comment", options->comment,
                                  "Write this comment instead of the image's (\\n in TEXT breaks lines), dated now")
                      ->type_name("TEXT");
  auto* comment_file =
      cmd->add_option("--comment-file", options->comment_file, "Write the text of file F as the comment, dated now")
          ->type_name("F");
  auto* no_comment = cmd->add_flag("--no-comment", options->no_comment, "Write no comment");
  comment->excludes(comment_file)->excludes(no_comment);
  comment_file->excludes(no_comment);
  cmd->add_option("-j,--jobs", options->jobs, "Images converted at once (default: one per hardware thread)")
      ->type_name("N");
  cmd->footer(
      "The output keeps every header field, the comment, every track and sector in its recorded order with\n"
      "its IDs, flags and data; check values are computed afresh. A damaged input (a check value that\n"
      "fails, an image or comment cut short, no end marker) is still written, with a warning naming what\n"
      "and what the output keeps, unless --strict. Each output is written beside its place and renamed over\n"
      "it when complete: a failure leaves what was there.\n"
      "Exit status: 0 every image written sound, 1 one failed or was damaged, 2 a usage error (such as OUT\n"
      "being IN, or existing without --force), found before anything is written.");
  cmd->callback([args, options, exit_code] {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string problem;
    if (!PairOutputs(*args, nullptr, options->rules, pairs, problem)) throw CLI::ValidationError("convert", problem);
    ImageWriteOptions write_options;
    write_options.raw_blocks = options->raw_blocks;
    if (options->no_comment) write_options.comment = ImageWriteOptions::Comment::kNone;
    if (!options->comment.empty()) {
      std::string text;
      for (std::size_t i = 0; i < options->comment.size(); ++i) {
        const bool escape = options->comment[i] == '\\' && i + 1 < options->comment.size() &&
                            options->comment[i + 1] == 'n';
        text += escape ? '\n' : options->comment[i];
        i += escape;
      }
      SetComment(text, write_options);
    }
    if (!options->comment_file.empty()) {
      std::vector<std::uint8_t> bytes;
      std::string error;
      if (!ReadImageFile(options->comment_file, bytes, error)) {
        throw CLI::ValidationError("--comment-file", options->comment_file + ": " + error);
      }
      if (bytes.size() > 0xFFFF) throw CLI::ValidationError("--comment-file", "a comment holds at most 65535 bytes");
      SetComment(std::string(bytes.begin(), bytes.end()), write_options);
    }
    if (write_options.comment_text.size() > 0xFFFF) {
      throw CLI::ValidationError("--comment", "a comment holds at most 65535 bytes");
    }
    *exit_code = ForEachPair(pairs, "converted", options->jobs,
                             [&](const std::string& in, const std::string& out, Worker& worker, Report& report) {
                               return Convert(in, out, *options, write_options, worker, report);
                             });
  });
}

}  // namespace td0::cli
