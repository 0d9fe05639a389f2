#include "plugin/module_state.h"

#include <cstdlib>

namespace td0::plugin {

namespace {
// Constant-initialised, so it is ready before any thread can call in.
constinit std::atomic<const char*> last_error_text{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);
}  // namespace

std::atomic<const char*>& LastErrorText() noexcept { return last_error_text; }

std::uint8_t* AllocateBlob(std::size_t size) noexcept {
  return static_cast<std::uint8_t*>(std::malloc(size));
}

void FreeBlob(void* block) noexcept { std::free(block); }

namespace {
void* ReallocateBlob(void* block, std::size_t size) noexcept { return std::realloc(block, size); }
}  // namespace

Allocator BlobAllocator() noexcept { return {&ReallocateBlob, &FreeBlob}; }

}  // namespace td0::plugin
