// Running a subcommand over a batch of images on several threads while its
// output stays exactly as one thread would print it.
//
// Each image's work runs on a worker with state of its own (its decoder
// tables) and writes what it has to say into a Report instead of the
// standard streams; the main thread prints the reports in input order as
// they become ready, so stdout, stderr, the progress line and the summary
// are byte for byte those of a run with one worker. At most a few images
// per worker are in flight, so memory stays bounded whatever the batch.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <cstdint>
#include <utility>
#include <vector>

#include "teledisk/lzhuf.h"
#include "teledisk/lzhuf_encoder.h"

// On Windows the tool formats with mingw-w64's C99 printf
// (__USE_MINGW_ANSI_STDIO), which knows %zu as msvcrt's does not.
#ifdef __MINGW32__
#define TD0_PRINTF_LIKE(format_at, first) __attribute__((format(gnu_printf, format_at, first)))
#else
#define TD0_PRINTF_LIKE(format_at, first) __attribute__((format(printf, format_at, first)))
#endif

namespace td0::cli {

// What one image's work prints, in the order it was printed.
class Report {
 public:
  Report() = default;
  // live: every piece goes to stdout or stderr as it is added, nothing is
  // held (what a Stream writer is given when the report is printed).
  explicit Report(bool live) : live_(live) {}

  // printf-style text for stdout or stderr.
  void Out(const char* format, ...) TD0_PRINTF_LIKE(2, 3);
  void Err(const char* format, ...) TD0_PRINTF_LIKE(2, 3);
  // "PATH: text" and "PATH: warning: text" on stderr.
  void Complain(const std::string& path, const std::string& text);
  void Warn(const std::string& path, const std::string& text);
  // The result's own stream: stderr when the output itself goes to stdout.
  void Result(bool to_stderr, const char* format, ...) TD0_PRINTF_LIKE(3, 4);

  // Bytes for stdout as they are (an output file written to standard output).
  void Bytes(std::vector<std::uint8_t> bytes);
  // Text as it is, no format applied.
  void Text(bool to_stderr, std::string_view text);
  // What grows with the disk (a table, a JSON object, a warning per place)
  // is written by `write` into a live report when this one is printed, so
  // that it is never held whole: only what `write` keeps (the disk's model)
  // waits in the report.
  void Stream(std::function<void(Report& live)> write);

  // Writes the pieces to stdout and stderr, in order. False when bytes did
  // not all reach stdout (a full disk, a closed pipe): the result lines
  // after them are then not printed, since their output failed.
  bool Print() const;

  // Runs right before the report's first piece is printed, once (the
  // progress line a batch draws for its image).
  void BeforePrinting(std::function<void()> start) { start_ = std::move(start); }

  // The report is printed on the thread its work runs on, right after it
  // (one worker, or a command of one image): bytes for stdout need not wait
  // their turn, so WriteOutputFile writes them as they are made instead of
  // holding them (PrintHeld, then SentBytes).
  void PrintAsMade() { as_made_ = true; }
  bool prints_as_made() const { return as_made_; }
  // Prints what the report holds, as Print would, and from then on every
  // piece as it is added.
  void PrintHeld();
  // Bytes were written to stdout directly; `all`: every one got there. When
  // not, the result lines after them are not printed and Print returns
  // false, as for bytes it printed itself.
  void SentBytes(bool all) { sent_all_ = sent_all_ && all; }

  // A batch syncs the directories its files were renamed into once each at
  // its end: the files written for such a report leave their directories
  // here instead of syncing them one by one.
  void DeferDirectorySync() { defer_directory_sync_ = true; }
  bool defers_directory_sync() const { return defer_directory_sync_; }
  void WroteInto(const std::string& directory) { directories_.push_back(directory); }
  const std::vector<std::string>& written_directories() const { return directories_; }

 private:
  void Add(bool to_stderr, const char* format, va_list args);
  void Add(bool to_stderr, bool result, const char* format, va_list args);
  struct Piece {
    bool to_stderr;
    std::string text;
    std::vector<std::uint8_t> bytes;
    bool result = false;  // a Result line
    std::function<void(Report&)> stream;
  };
  bool PrintPieces() const;

  std::vector<Piece> pieces_;
  bool live_ = false;
  bool as_made_ = false;
  bool sent_all_ = true;
  std::function<void()> start_;
  std::vector<std::string> directories_;
  bool defer_directory_sync_ = false;
};

// The state one worker keeps from image to image.
struct Worker {
  LzhufDecoder decoder;
  LzhufEncoder encoder;
};

// The number of workers for `requested` (0: one per hardware thread), never
// more than the images.
unsigned WorkerCount(unsigned requested, std::size_t images);

// The most images in flight at once on `workers` threads (more than one):
// taken by a worker and not yet handed to done.
std::size_t BatchWindow(unsigned workers) noexcept;

// Runs work(i, worker, report) for every i in [0, count) on `workers`
// threads and calls done(i, report) on the calling thread for each, in
// order of i. `work` may run on any worker thread and must touch nothing
// shared; `done` prints (report.Print()) and tallies.
void RunBatch(std::size_t count, unsigned workers,
              const std::function<int(std::size_t index, Worker& worker, Report& report)>& work,
              const std::function<void(std::size_t index, int code, const Report& report)>& done);

}  // namespace td0::cli
