#include "plugin/module_state.h"

#include <cstdlib>

namespace td0::plugin {

ModuleState& Module() noexcept {
  static ModuleState state;
  return state;
}

std::uint8_t* AllocateBlob(std::size_t size) noexcept {
  return static_cast<std::uint8_t*>(std::malloc(size));
}

void FreeBlob(void* block) noexcept { std::free(block); }

namespace {
void* ReallocateBlob(void* block, std::size_t size) noexcept { return std::realloc(block, size); }
}  // namespace

Allocator BlobAllocator() noexcept { return {&ReallocateBlob, &FreeBlob}; }

}  // namespace td0::plugin
