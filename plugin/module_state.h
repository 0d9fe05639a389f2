// What the plug-in keeps between calls: the pending error message and the
// working tables of the compressed-image decoder. The host calls one entry
// point at a time, so neither is guarded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/byte_buffer.h"
#include "teledisk/lzhuf.h"

namespace td0::plugin {

struct ModuleState {
  const char* last_error_text = nullptr;  // constant text, never owned
  LzhufDecoder decoder;
};

ModuleState& Module() noexcept;

// The allocator of every blob handed to the host; ReleaseData frees with it.
std::uint8_t* AllocateBlob(std::size_t size) noexcept;
void FreeBlob(void* block) noexcept;
// The same allocator for buffers that grow into a blob.
Allocator BlobAllocator() noexcept;

}  // namespace td0::plugin
