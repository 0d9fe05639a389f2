// RunBatch keeps at most BatchWindow(workers) images in flight: taken by a
// worker and not yet handed to done. The done of each image waits until the
// workers have taken every image the window allows, so the window is
// reached over and over; a worker that took one more would count it.
// (A batch that took one more would hand an image another's report, or
// wait for ever for one overwritten.)
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>

#include "tools/td0/batch.h"

namespace td0::cli {
namespace {

TEST(RunBatch, KeepsAtMostTheWindowInFlightAndHandsEachImageItsOwnReport) {
  constexpr std::size_t kCount = 300;
  for (const unsigned workers : {2u, 3u}) {
    SCOPED_TRACE(workers);
    const std::size_t window = BatchWindow(workers);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t started = 0;     // work calls begun
    std::size_t done_calls = 0;  // done calls returned
    std::size_t most_in_flight = 0;
    std::size_t wrong_reports = 0;
    RunBatch(
        kCount, workers,
        [&](std::size_t i, Worker&, Report& report) {
          {
            std::unique_lock lock(mutex);
            ++started;
            // Images 0..i are taken; no more than done_calls have been handed over.
            most_in_flight = std::max(most_in_flight, i + 1 - done_calls);
            changed.notify_all();
            // An image past the window would take the place of one not yet
            // handed over: it waits for that one, so that a batch that took
            // it still ends, and is counted above. Within the window no
            // image waits here.
            changed.wait(lock, [&] { return done_calls + window > i; });
          }
          report.Out("%zu", i);
          return static_cast<int>(i % 7);
        },
        [&](std::size_t i, int code, const Report& report) {
          std::unique_lock lock(mutex);
          // The workers take all the window allows while this image waits.
          changed.wait(lock, [&] { return started >= std::min(kCount, i + window); });
          testing::internal::CaptureStdout();
          report.Print();
          const std::string printed = testing::internal::GetCapturedStdout();
          wrong_reports += printed != std::to_string(i) || code != static_cast<int>(i % 7);
          ++done_calls;
          changed.notify_all();
        });
    EXPECT_EQ(started, kCount);
    EXPECT_EQ(done_calls, kCount);
    EXPECT_EQ(wrong_reports, 0u);
    EXPECT_EQ(most_in_flight, window);
  }
}

}  // namespace
}  // namespace td0::cli
