#include "tools/td0/temporaries.h"

#ifndef _WIN32
#include <signal.h>
#include <time.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace td0::cli {

namespace {

#ifndef _WIN32
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
#endif

// A slot goes free -> filling -> held -> free. The handler takes each held
// slot for itself (held -> removing) before it reads the path, so that no
// thread frees and refills a slot it reads; it never gives one back, as the
// program ends with it. No lock is taken there (none could be).
enum SlotState : int { kFree, kFilling, kHeld, kRemoving };

struct Slot {
  std::atomic<int> state{kFree};
  char path[kLongestTrackedPath + 1];
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the states");

Slot slots[kTrackedTemporaries];
std::mutex registering;
#ifndef _WIN32
// Set by the handler before it removes anything: a thread that registers a
// name from then on never goes on to create the file.
std::atomic<bool> ending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets it");
#endif

#ifndef _WIN32
// Takes every held slot and removes its file; a slot taken before is removed
// again, as its file may have been created after the first removal.
void RemoveHeld() {
  for (Slot& slot : slots) {
    int state = kHeld;
    if (slot.state.compare_exchange_strong(state, kRemoving, std::memory_order_acquire) || state == kRemoving) {
      ::unlink(slot.path);
    }
  }
}

extern "C" void RemoveAndEnd(int signal_number) {
  const int saved_errno = errno;
  ending.store(true);
  RemoveHeld();
  // Another worker may have registered its name just before `ending` and
  // be creating the file this moment: a second pass a little later removes
  // that one too.
  timespec pause_for{0, 50'000'000};
  ::nanosleep(&pause_for, nullptr);
  RemoveHeld();
  errno = saved_errno;
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}
#endif

}  // namespace

#ifdef _WIN32
// On Windows a temporary file is held open without delete sharing (its
// writer's lock, win32/file.cpp), so no handler could remove it; once the
// process has ended, the next save of the same target removes it as stale.
void RemoveTemporariesOnSignals() {}
#else
void RemoveTemporariesOnSignals() {
  struct sigaction action {};
  action.sa_handler = RemoveAndEnd;
  // One removal at a time: the other signals wait while it runs.
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kSignals) sigaddset(&action.sa_mask, signal_number);
  for (const int signal_number : kSignals) {
    struct sigaction old {};
    // A signal ignored by whoever started td0 (nohup, a background job) stays ignored.
    if (::sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}
#endif

void TrackTemporary(const std::string& name, bool exists) {
  if (name.size() > kLongestTrackedPath) return;
  // Threads take turns here; the handler never waits for them.
  std::lock_guard lock(registering);
  for (Slot& slot : slots) {
    const int state = slot.state.load(std::memory_order_relaxed);
    if (exists && state == kFree) {
      slot.state.store(kFilling, std::memory_order_relaxed);
      std::memcpy(slot.path, name.c_str(), name.size() + 1);
      slot.state.store(kHeld, std::memory_order_seq_cst);
      // The program is ending: this file is not to be made at all.
#ifndef _WIN32
      while (ending.load()) ::pause();
#endif
      return;
    }
    if (!exists && state == kHeld && std::strcmp(slot.path, name.c_str()) == 0) {
      // A slot the handler has taken stays its own.
      int held = kHeld;
      slot.state.compare_exchange_strong(held, kFree, std::memory_order_release);
      return;
    }
  }
}

}  // namespace td0::cli
