// Counts the allocations made while a measured call runs, and the most bytes
// it held at once: operator new is replaced for the whole benchmark program,
// and the blob takes its block from CountingAllocator(). Single-threaded.
#pragma once

#include <cstddef>

#include "stream/byte_buffer.h"

namespace td0::bench {

struct AllocationStats {
  std::size_t allocations = 0;  // operator new calls and blob (re)allocations
  std::size_t peak_bytes = 0;   // the most bytes live at once, above those live at the start
};

// A td0::Allocator whose blocks the counts include.
Allocator CountingAllocator() noexcept;

// Counts from construction to Stop().
class AllocationScope {
 public:
  AllocationScope() noexcept;
  AllocationStats Stop() const noexcept;

 private:
  std::size_t allocations_at_start_;
  std::size_t live_at_start_;
};

}  // namespace td0::bench
