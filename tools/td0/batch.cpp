#include "tools/td0/batch.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "tools/td0/common.h"

namespace td0::cli {

void Report::Add(bool to_stderr, const char* format, va_list args) { Add(to_stderr, false, format, args); }

void Report::Add(bool to_stderr, bool result, const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  if (length <= 0) return;
  std::string text(static_cast<std::size_t>(length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  if (live_) {
    // A result line is about output that got through.
    if (!result || sent_all_) EmitText(to_stderr, text);
    return;
  }
  // Consecutive pieces for one stream are one piece.
  if (!pieces_.empty() && pieces_.back().to_stderr == to_stderr && pieces_.back().bytes.empty() &&
      pieces_.back().result == result) {
    pieces_.back().text += text;
  } else {
    pieces_.push_back({to_stderr, std::move(text), {}, result, {}});
  }
}

void Report::Out(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Add(false, format, args);
  va_end(args);
}

void Report::Err(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Add(true, format, args);
  va_end(args);
}

void Report::Result(bool to_stderr, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Add(to_stderr, true, format, args);
  va_end(args);
}

void Report::Complain(const std::string& path, const std::string& text) {
  Err("%s: %s\n", path.c_str(), text.c_str());
}

void Report::Warn(const std::string& path, const std::string& text) {
  Err("%s: warning: %s\n", path.c_str(), text.c_str());
}

void Report::Bytes(std::vector<std::uint8_t> bytes) { pieces_.push_back({false, {}, std::move(bytes), false, {}}); }

void Report::Text(bool to_stderr, std::string_view text) {
  if (live_) {
    if (to_stderr) {
      EmitText(true, std::string(text));
    } else {
      std::fwrite(text.data(), 1, text.size(), stdout);
    }
    return;
  }
  pieces_.push_back({to_stderr, std::string(text), {}, false, {}});
}

void Report::Stream(std::function<void(Report& live)> write) {
  if (live_) {
    write(*this);
    return;
  }
  pieces_.push_back({false, {}, {}, false, std::move(write)});
}

bool Report::Print() const {
  if (!live_ && start_) start_();
  return PrintPieces();
}

void Report::PrintHeld() {
  if (live_) return;
  if (start_) start_();
  sent_all_ = PrintPieces();
  pieces_.clear();
  live_ = true;
}

bool Report::PrintPieces() const {
  bool written = sent_all_;
  for (const Piece& piece : pieces_) {
    if (!piece.bytes.empty()) {
      // Flushed at once: the line about an output follows only once it is out.
      const bool all = std::fwrite(piece.bytes.data(), 1, piece.bytes.size(), stdout) == piece.bytes.size();
      written = written && all && std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    } else if (piece.stream) {
      Report live(true);
      piece.stream(live);
    } else if (!piece.result || written) {
      EmitText(piece.to_stderr, piece.text);
    }
  }
  return written;
}

unsigned WorkerCount(unsigned requested, std::size_t images) {
  unsigned n = requested != 0 ? requested : std::max(1u, std::thread::hardware_concurrency());
  if (images < n) n = static_cast<unsigned>(std::max<std::size_t>(images, 1));
  return n;
}

std::size_t BatchWindow(unsigned workers) noexcept { return 4 * static_cast<std::size_t>(workers); }

void RunBatch(std::size_t count, unsigned workers,
              const std::function<int(std::size_t, Worker&, Report&)>& work,
              const std::function<void(std::size_t, int, const Report&)>& done) {
  if (workers <= 1 || count <= 1) {
    // On the heap, as for several workers: the encoder's buffers are some
    // hundred KiB, more than a thread's stack should hold.
    const auto owned = std::make_unique<Worker>();
    Worker& worker = *owned;
    for (std::size_t i = 0; i < count; ++i) {
      Report report;
      // Printed right after its work, on this thread.
      report.PrintAsMade();
      int code = 0;
      try {
        code = work(i, worker, report);
      } catch (const std::exception& e) {
        // Out of memory for one image: the batch goes on, as with several workers.
        report.Err("td0: %s\n", e.what());
        code = 1;
      }
      done(i, code, report);
    }
    return;
  }
  // A ring of results: image i waits in slot i % window until printed, and a
  // worker takes image i only once slot i % window is free.
  const std::size_t window = BatchWindow(workers);
  struct Slot {
    std::optional<Report> report;
    int code = 0;
  };
  std::vector<Slot> slots(window);
  std::mutex mutex;
  std::condition_variable ready, room;
  std::size_t next = 0;     // the next image to take
  std::size_t printed = 0;  // images printed so far
  auto run = [&] {
    const auto worker = std::make_unique<Worker>();
    for (;;) {
      std::size_t i;
      {
        std::unique_lock lock(mutex);
        room.wait(lock, [&] { return next >= count || next < printed + window; });
        if (next >= count) return;
        i = next++;
      }
      Report report;
      int code = 0;
      try {
        code = work(i, *worker, report);
      } catch (const std::exception& e) {
        // Out of memory for one image: the batch goes on, as with one worker.
        report.Err("td0: %s\n", e.what());
        code = 1;
      }
      {
        std::lock_guard lock(mutex);
        slots[i % window].report = std::move(report);
        slots[i % window].code = code;
      }
      ready.notify_all();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (unsigned t = 0; t < workers; ++t) threads.emplace_back(run);
  for (; printed < count;) {
    Slot slot;
    {
      std::unique_lock lock(mutex);
      ready.wait(lock, [&] { return slots[printed % window].report.has_value(); });
      slot = std::move(slots[printed % window]);
      slots[printed % window].report.reset();
    }
    done(printed, slot.code, *slot.report);
    {
      std::lock_guard lock(mutex);
      ++printed;
    }
    room.notify_all();
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace td0::cli
