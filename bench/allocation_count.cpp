/*
 * Keeps program-wide counters that the replaced operator new and delete and the blob allocator
 * both update, through one shared block layout. A scope notes the counts when it starts, and
 * Stop() subtracts them from the current ones. The peak is shared too: starting another scope
 * restarts it, also for a scope still open.
 */
#include "bench/allocation_count.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace td0::bench {

namespace {

std::size_t g_allocations = 0;
std::size_t g_live = 0;
std::size_t g_peak = 0;

// Each block carries its size in front, so that frees can be counted too;
// 16 bytes keep the caller's block aligned for any type.
constexpr std::size_t kHead = 16;

void* Allocate(std::size_t size) noexcept {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHead));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  ++g_allocations;
  g_live += size;
  g_peak = std::max(g_peak, g_live);
  return block + kHead;
}

void Release(void* p) noexcept {
  if (p == nullptr) return;
  auto* block = static_cast<unsigned char*>(p) - kHead;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  g_live -= size;
  std::free(block);
}

void* Reallocate(void* p, std::size_t size) noexcept {
  if (p == nullptr) return Allocate(size);
  auto* block = static_cast<unsigned char*>(p) - kHead;
  std::size_t old = 0;
  std::memcpy(&old, block, sizeof old);
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHead));
  // A failed realloc leaves the old block and its stored size intact, so the counts stay as they
  // were.
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  ++g_allocations;
  // Only the difference counts as live: growing 100 bytes to 300 adds 200.
  g_live = g_live - old + size;
  g_peak = std::max(g_peak, g_live);
  return grown + kHead;
}

}  // namespace

Allocator CountingAllocator() noexcept { return {&Reallocate, &Release}; }

AllocationScope::AllocationScope() noexcept
    : allocations_at_start_(g_allocations), live_at_start_(g_live) {
  // Forgets peaks from before the scope: with 1000 bytes live here and a high of 1500 later,
  // Stop() reports 500.
  g_peak = g_live;
}

AllocationStats AllocationScope::Stop() const noexcept {
  return {g_allocations - allocations_at_start_, g_peak - live_at_start_};
}

}  // namespace td0::bench

void* operator new(std::size_t size) {
  if (void* p = td0::bench::Allocate(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { td0::bench::Release(p); }
void operator delete[](void* p) noexcept { td0::bench::Release(p); }
void operator delete(void* p, std::size_t) noexcept { td0::bench::Release(p); }
void operator delete[](void* p, std::size_t) noexcept { td0::bench::Release(p); }
